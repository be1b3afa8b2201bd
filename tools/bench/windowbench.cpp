// SPDX-License-Identifier: GPL-3.0-or-later
// kvxwindowbench WORK_FOLDER [RUNS [PART]]  (PART: preview, scan, convert, list, tree or
// memory; all by default)
//
// The window and the controls against peers of their own, side by side in one run, alternating
// the contenders and taking medians. WORK_FOLDER holds the sample `kvxbench` writes (disc/ and
// scan/); the folders for the controls are written beside them.
//   - the window's scan of the 100,000-entry tree against a bare scan (a recursive listing that
//     reads 16 bytes of every candidate, as the scan does);
//   - the window's preview of a 30000 x 30000 picture against its preview of one of the page's
//     own size (the pixels shown are the same), with the process's peak memory (VmHWM);
//   - the window's conversion, preview and all, against `cp -r` of the picture tree;
//   - the file list filling with 10,000 files against a small QFileSystemModel program (a
//     QTreeView showing the folder, every row's name, size, type and date asked for), and the
//     list's time for 100,000 files;
//   - the folder tree expanding a folder of 10,000 sub-folders against the same peer;
//   - the memory the 100,000 rows take against what their texts and ids need.
// Runs offscreen unless a platform is set.

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTreeView>

#include "PicturePreview.h"
#include "ProcessMemory.h"
#include "Unit1.h"
#include "core/BmpReader.h"
#include "core/ConverterState.h"
#include "fixtures/Bmp.h"
#include "gui/Application.h"
#include "gui/ListView.h"
#include "gui/TreeView.h"
#include "shell/ItemIds.h"
#include "shlview/TFileView.h"
#include "shlview/TFolderView.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kvx::bench::ResetPeakMemory;
using kvx::bench::StatusKb;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double TimeMs(const std::function<void()>& step) {
    const Clock::time_point start = Clock::now();
    step();
    return Ms(Clock::now() - start);
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "kvxwindowbench: %s\n", what);
        std::exit(1);
    }
}

// The bare scan: the same descent as the window's, reading the first 16 bytes of every file
// whose name holds ".KVX" in any case.
int BareScan(int folderFd) {
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return 0;
    }
    int candidates = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.' &&
            (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(st.st_mode);
        }
        if (isFolder) {
            const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0)
                candidates += BareScan(sub);
        } else if (::strcasestr(e->d_name, ".KVX")) {
            const int fd = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                char head[16];
                if (::read(fd, head, sizeof head) == sizeof head)
                    candidates += 1;
                ::close(fd);
            }
        }
    }
    ::closedir(dir);
    return candidates;
}

double RunCopy(const std::string& from, const std::string& to) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    Check(pid >= 0, "fork failed");
    if (pid == 0) {
        ::execlp("cp", "cp", "-r", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "cp -r failed");
    return Ms(Clock::now() - start);
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A packed 24-bit picture of width x height whose pixels are all zero, written sparse (only the
// headers take room on the disk).
void WriteSparsePicture(const std::string& path, int32_t width, int32_t height) {
    std::vector<uint8_t> bmp = kvx::fixtures::MakeBmp({.width = 8, .height = 2, .bitCount = 24});
    bmp.resize(54);
    const uint64_t pixels = (uint64_t(width) * 24 + 31) / 32 * 4 * uint64_t(height);
    kvx::fixtures::PutLe32(bmp, 2, uint32_t(54 + pixels)); // the field wraps past 4 GB
    kvx::fixtures::PutLe32(bmp, 18, uint32_t(width));
    kvx::fixtures::PutLe32(bmp, 22, uint32_t(height));
    kvx::fixtures::PutLe32(bmp, 34, 0);
    const std::vector<uint8_t> packed = kvx::fixtures::PackKvx(bmp);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "cannot write the sparse picture");
    Check(::write(fd, packed.data(), packed.size()) == ssize_t(packed.size()) &&
              ::ftruncate(fd, off_t(packed.size() + pixels)) == 0,
          "cannot write the sparse picture");
    ::close(fd);
}

// The window, with its scan and its conversion within reach.
class BenchWindow : public TForm1 {
public:
    BenchWindow() : TForm1(std::string(QCoreApplication::applicationFilePath().toStdString())) {}
    int Scan(const std::string& source) {
        kvx::ConverterState& state = kvx::converterState();
        state.SourceFolder = source;
        Notebook1.SetActivePage(QStringLiteral("Find"));
        StartScan();
        return state.ImageCount;
    }
    // The preview of one packed picture as the conversion shows it: the part the page shows,
    // decoded from the file, put on the page and painted.
    void Preview(const std::string& packed) {
        Notebook1.SetActivePage(QStringLiteral("GView"));
        const std::unique_ptr<kvx::ByteSource> bytes = kvx::OpenFileBytes(packed, 12);
        Image1.SetPicture(app::DecodeShownPart(*bytes, ScrollBox1.contentsRect().size()));
        Image1.repaint();
        Check(!Image1.Picture().isNull(), "the preview shows nothing");
    }
    void Convert(const std::string& target) {
        kvx::ConverterState& state = kvx::converterState();
        state.TargetFolder = target;
        state.PlannedCount = state.ImageCount;
        Notebook1.SetActivePage(QStringLiteral("GView"));
        ConvertAll();
        Notebook1.SetActivePage(QStringLiteral("Main"));
    }
};

// The peer: Qt's own file system model in a tree view, until every row of the folder is there
// with its size, type and date.
double ModelPeerMs(const QString& folder, int expected) {
    QElapsedTimer timer;
    timer.start();
    QFileSystemModel model;
    QTreeView view;
    view.resize(600, 400);
    view.setModel(&model);
    const QModelIndex root = model.setRootPath(folder);
    view.setRootIndex(root);
    view.show();
    while (model.rowCount(root) < expected) {
        if (model.canFetchMore(root))
            model.fetchMore(root);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    qint64 sum = 0;
    for (int row = 0; row < expected; ++row) {
        sum += model.data(model.index(row, 0, root)).toString().size();
        sum += model.data(model.index(row, 1, root)).toString().size();
        sum += model.data(model.index(row, 2, root)).toString().size();
        sum += model.data(model.index(row, 3, root)).toString().size();
    }
    Check(sum > 0, "the model peer shows no texts");
    return double(timer.nsecsElapsed()) / 1e6;
}

void MakeFiles(const std::string& root, int count) {
    fs::create_directories(root);
    for (int i = 0; i < count; ++i) {
        const std::string path = root + "/file" + std::to_string(i) + (i % 3 ? ".txt" : ".bmp");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        Check(fd >= 0 && ::ftruncate(fd, (i * 7919) % 5000000) == 0, "cannot write a file");
        ::close(fd);
    }
}

void MakeFolders(const std::string& root, int count) {
    fs::create_directories(root);
    for (int i = 0; i < count; ++i)
        fs::create_directory(root + "/folder" + std::to_string(i));
}

long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The bytes the heap has handed out: those of its arena and the large blocks it maps apart. A
// block of the same size is mapped or not as the heap's threshold for mapping stands then, which
// earlier, freed blocks move: counting the arena alone would tell the same rows apart by it.
std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the rows hold themselves: their four texts in the list's UTF-16 and each one's item id.
std::size_t RowBytes(shlview::TFileView& list) {
    std::size_t bytes = 0;
    for (int i = 0; i < list.Items().Count(); ++i) {
        const gui::TListItem* item = list.Items()[i];
        bytes += std::size_t(item->Caption().size()) * 2;
        for (int column = 0; column < 3; ++column)
            bytes += std::size_t(item->SubItem(column).size()) * 2;
        if (const shlview::TFileItemData* data = shlview::TFileView::ItemData(item))
            bytes += shell::ListSize(data->RelativeId.get());
    }
    return bytes;
}

struct ListBench {
    double listMs = 0;
    double peerMs = 0;
};

// A shown file list and the tree whose selected folder's record it is given to show.
struct ListOnFolder {
    explicit ListOnFolder(const std::string& folder) {
        tree.Loaded();
        tree.SelectPath(folder);
        record = shlview::TFolderView::ItemData(tree.Selected());
        Check(record != nullptr, "the tree does not reach the list's folder");
        list.resize(600, 400);
        list.Loaded();
        list.show();
    }
    shlview::TFolderView tree;
    shlview::TFolderItemData* record = nullptr;
    shlview::TFileView list;
};

// The list shown in the tree's selected folder, against the peer, alternating.
ListBench FileListAgainstPeer(const std::string& folder, int count, int runs, bool withPeer) {
    ListOnFolder shown(folder);
    shlview::TFileView& list = shown.list;
    std::vector<double> mine, peer;
    for (int i = 0; i <= runs; ++i) {
        list.Items().Clear();
        const double ms = TimeMs([&] {
            list.ShowFolder(shown.record);
            QCoreApplication::processEvents(); // the first paint is part of showing it
        });
        Check(list.Items().Count() == count, "the list shows the wrong number of files");
        const double peerMs = withPeer ? ModelPeerMs(QString::fromStdString(folder), count) : 0;
        if (i == 0)
            continue; // warm-up
        mine.push_back(ms);
        peer.push_back(peerMs);
    }
    return {Median(mine), Median(peer)};
}

// The tree expanding the folder of many sub-folders, a fresh tree each run, against the peer.
ListBench TreeAgainstPeer(const std::string& folder, int count, int runs) {
    std::vector<double> mine, peer;
    for (int i = 0; i <= runs; ++i) {
        shlview::TFolderView tree;
        tree.resize(300, 400);
        tree.Loaded();
        tree.show();
        tree.SelectPath(folder);
        gui::TTreeNode* node = tree.Selected();
        Check(node != nullptr, "the tree does not reach the folder");
        // The tree as a person sees it before opening the folder: painted, every row shown
        // with its button.
        QCoreApplication::processEvents();
        const double ms = TimeMs([&] {
            node->Expand(false);
            QCoreApplication::processEvents();
        });
        Check(node->Count() == count, "the tree shows the wrong number of folders");
        const double peerMs = ModelPeerMs(QString::fromStdString(folder), count);
        if (i == 0)
            continue;
        mine.push_back(ms);
        peer.push_back(peerMs);
    }
    return {Median(mine), Median(peer)};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Usage: kvxwindowbench WORK_FOLDER [RUNS]\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string work = fs::canonical(argv[1]).string() + "/";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string part = argc > 3 ? argv[3] : "";
    const auto wanted = [&part](const char* name) { return part.empty() || part == name; };
    const std::string disc = work + "disc/";
    const std::string scanRoot = work + "scan/";
    const std::string out = work + "window-out";
    Check(fs::is_directory(disc) && fs::is_directory(scanRoot),
          "the sample is missing: run `kvxbench make WORK_FOLDER` first");
    // The event loop the program runs.
    gui::Application::ChooseEventLoop();
    QApplication app(argc, argv);
    const std::string files10k = work + "list-10000", files100k = work + "list-100000";
    const std::string folders10k = work + "tree-10000";
    if (!fs::exists(folders10k)) {
        MakeFiles(files10k, 10000);
        MakeFiles(files100k, 100000);
        MakeFolders(folders10k, 10000);
    }
    std::printf("\nthe window and the controls (platform %s), median of %d runs:\n",
                qPrintable(QGuiApplication::platformName()), runs);
    std::fflush(stdout);

    BenchWindow window;
    window.show();
    QCoreApplication::processEvents();

    // The preview of a huge picture, first, while the process holds nothing else: its peak memory
    // is the window's own with the preview.
    if (wanted("preview")) {
        const std::string huge = work + "huge-30000.KVX", small = work + "page-sized.KVX";
        WriteSparsePicture(huge, 30000, 30000);
        const QSize page = window.ScrollBox1.contentsRect().size();
        WriteSparsePicture(small, page.width(), page.height());
        ::malloc_trim(0);
        const long residentBefore = StatusKb("VmRSS");
        ResetPeakMemory();
        std::vector<double> hugeMs, smallMs;
        for (int i = 0; i <= runs; ++i) {
            const bool hugeFirst = i % 2 == 0;
            double a = 0, b = 0;
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == hugeFirst)
                    a = TimeMs([&] { window.Preview(huge); });
                else
                    b = TimeMs([&] { window.Preview(small); });
            }
            if (i == 0)
                continue;
            hugeMs.push_back(a);
            smallMs.push_back(b);
        }
        const long peak = StatusKb("VmHWM");
        fs::remove(huge);
        fs::remove(small);
        const double hugeMedian = Median(hugeMs), smallMedian = Median(smallMs);
        std::printf("  preview of %d x %d pixels     %8.2f ms\n", page.width(), page.height(),
                    smallMedian);
        std::printf(
            "  preview of 30000 x 30000       %8.2f ms   ratio %.2f (the same pixels shown)\n",
            hugeMedian, hugeMedian / smallMedian);
        std::printf("  window's peak memory with it   %8.1f MB   %.1f MB above the window before "
                    "(goal 256 MB or less)\n",
                    double(peak) / 1024, double(peak - residentBefore) / 1024);
        std::fflush(stdout);
    }

    // The scan.
    if (wanted("scan")) {
        std::vector<double> bare, scanned;
        for (int i = 0; i <= runs; ++i) {
            int candidates = 0;
            const double bareMs = TimeMs([&] {
                candidates = BareScan(::open(scanRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            });
            int found = 0;
            const double windowMs = TimeMs([&] { found = window.Scan(scanRoot); });
            Check(candidates > 0 && found > 0 && found <= candidates, "the scans disagree");
            if (i == 0)
                continue;
            bare.push_back(bareMs);
            scanned.push_back(windowMs);
        }
        const double bareMedian = Median(bare), scanMedian = Median(scanned);
        std::printf("  bare scan (100,000 entries)   %8.1f ms\n", bareMedian);
        std::printf("  window scan                   %8.1f ms   ratio %.2f (goal 2 or less)\n",
                    scanMedian, scanMedian / bareMedian);
        std::fflush(stdout);
    }

    // The conversion.
    if (wanted("convert")) {
        const int pictures = window.Scan(disc);
        std::vector<double> copied, converted;
        for (int i = 0; i <= runs; ++i) {
            const bool copyFirst = i % 2 == 0;
            double copyMs = 0, convertMs = 0;
            for (int k = 0; k < 2; ++k) {
                RemoveTree(out);
                ::sync();
                if ((k == 0) == copyFirst) {
                    copyMs = RunCopy(disc, out);
                } else {
                    fs::create_directories(out);
                    convertMs = TimeMs([&] { window.Convert(out + "/"); });
                }
            }
            if (i == 0)
                continue;
            copied.push_back(copyMs);
            converted.push_back(convertMs);
        }
        RemoveTree(out);
        const double copyMedian = Median(copied), convertMedian = Median(converted);
        std::printf("  cp -r (%d pictures)          %8.1f ms\n", pictures, copyMedian);
        std::printf("  window conversion + preview   %8.1f ms   ratio %.2f (goal 2 or less)\n",
                    convertMedian, convertMedian / copyMedian);
        std::fflush(stdout);
    }

    // The file list and the tree.
    if (wanted("list")) {
        const ListBench small = FileListAgainstPeer(files10k, 10000, runs, true);
        std::printf("  QFileSystemModel, 10,000 files %7.1f ms\n", small.peerMs);
        std::printf("  file list, 10,000 files       %8.1f ms   ratio %.2f (goal 0.25 or less)\n",
                    small.listMs, small.listMs / small.peerMs);
        std::fflush(stdout);
        const ListBench large = FileListAgainstPeer(files100k, 100000, std::min(runs, 3), false);
        std::printf("  file list, 100,000 files      %8.1f ms   (goal 1500 ms or less)\n",
                    large.listMs);
        std::fflush(stdout);
    }
    if (wanted("tree")) {
        const ListBench expand = TreeAgainstPeer(folders10k, 10000, runs);
        std::printf("  QFileSystemModel, 10,000 folders %5.1f ms\n", expand.peerMs);
        std::printf("  tree expansion, 10,000 folders %7.1f ms   ratio %.2f (goal 0.25 or less)\n",
                    expand.listMs, expand.listMs / expand.peerMs);
        std::fflush(stdout);
    }

    // The memory of 100,000 rows: the growth of the resident set when the list fills, against
    // the rows' own texts and ids.
    if (wanted("memory")) {
        ListOnFolder shown(files100k);
        shlview::TFileView& list = shown.list;
        QCoreApplication::processEvents();
        ::malloc_trim(0);
        const long before = ResidentKb();
        const std::size_t heapBefore = HeapInUse();
        list.ShowFolder(shown.record);
        QCoreApplication::processEvents();
        ::malloc_trim(0);
        const long after = ResidentKb();
        const std::size_t heapAfter = HeapInUse();
        const double need = double(RowBytes(list)) / 1024.0;
        const double grown = double(after - before);
        std::printf("  memory of 100,000 rows        %8.1f MB   rows need %.1f MB, ratio %.2f "
                    "(goal 2 or less)\n",
                    grown / 1024, need / 1024, grown / need);
        // The heap's own count of the bytes handed out, allocator overhead included: what is
        // left of the growth beside it is memory the heap holds in partly used pages.
        const double perRow = double(heapAfter - heapBefore) / std::max(1, list.Items().Count());
        std::printf("  heap in use for them          %8.1f MB   %.0f bytes a row\n",
                    double(heapAfter - heapBefore) / 1048576, perRow);
    }
    return 0;
}
