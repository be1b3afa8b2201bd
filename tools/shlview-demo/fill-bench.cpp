// SPDX-License-Identifier: GPL-3.0-or-later
// shlview-fill-bench [COUNT...]: how long the file list takes to list, sort and clear a folder of
// COUNT files (default 1000 and 10000), made in a temporary folder. Runs offscreen unless a
// platform is set. Prints the median of five runs of each step, and the allocator's live blocks
// after the list has gone (0 when every id list came back).
//
// shlview-fill-bench --arrive COUNT [RUNS]: what COUNT files arriving in the folder a list shows
// cost it: how many refills the watch causes (one is the goal), the refill itself against a fresh
// fill of the same folder measured beside it, and how long after the last file the list shows
// them all (the watch waits for the folder to be quiet first).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "shell/ShellApi.h"
#include "shlview/TFileView.h"
#include "shlview/TFolderView.h"

namespace {

namespace fs = std::filesystem;

// A list whose protected steps the benchmark can reach, and that times its refills.
class BenchList : public shlview::TFileView {
public:
    void SortBy(int column) { ColumnClicked(column); }

    int refills = 0;
    double refillMs = 0;

protected:
    void RefreshFolder() override {
        const auto start = std::chrono::steady_clock::now();
        shlview::TFileView::RefreshFolder();
        refillMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ++refills;
    }
};

void MakeFiles(const std::string& root, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string path =
            root + "/" + prefix + std::to_string(i) + (i % 3 ? ".txt" : ".bmp");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ::ftruncate(fd, (i * 7919) % 5000000) != 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// COUNT files arriving at once in a watched folder of ten, RUNS times, each in a folder of its own.
int Arrivals(int count, int runs) {
    std::vector<double> refill, fresh, shown;
    std::vector<int> refills;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        const std::string root = fs::canonical(dir.path().toStdString()).string();
        MakeFiles(root, "old", 10);
        shlview::TFolderView tree;
        tree.Loaded();
        tree.SelectPath(root);
        shlview::TFolderItemData* record = shlview::TFolderView::ItemData(tree.Selected());
        BenchList list;
        list.resize(600, 400);
        list.Loaded();
        list.ShowFolder(record);
        if (!record || !list.Watching()) {
            std::fprintf(stderr, "shlview-fill-bench: the folder is not watched\n");
            return 1;
        }
        MakeFiles(root, "new", count);
        const auto written = std::chrono::steady_clock::now();
        QElapsedTimer limit;
        limit.start();
        while (list.Items().Count() != count + 10 && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        shown.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written)
                .count());
        // Later reports, if any, are counted too.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3 * shell::FolderWatch::QuietMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (list.Items().Count() != count + 10) {
            std::fprintf(stderr, "shlview-fill-bench: the list shows %d files, not %d\n",
                         list.Items().Count(), count + 10);
            return 1;
        }
        refills.push_back(list.refills);
        refill.push_back(list.refillMs / std::max(1, list.refills));
        // The peer, beside it: the same folder listed afresh by the same list.
        const auto start = std::chrono::steady_clock::now();
        list.ShowFolder(record);
        fresh.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const auto [fewest, most] = std::minmax_element(refills.begin(), refills.end());
    const double refillMedian = Median(refill), freshMedian = Median(fresh);
    std::printf(
        "\nthe file list after %d files arrive in the folder it shows, median of %d runs:\n", count,
        runs);
    std::printf("  refills                       %d to %d a run (goal 1)\n", *fewest, *most);
    std::printf("  the refill                    %8.1f ms   ratio %.2f to a fresh fill beside it "
                "(%.1f ms)\n",
                refillMedian, refillMedian / freshMedian, freshMedian);
    std::printf("  all shown after the last file %8.1f ms   (the watch waits for %d ms of quiet)\n",
                Median(shown), shell::FolderWatch::QuietMs);
    return 0;
}

double MedianMilliseconds(const std::function<void()>& setUp, const std::function<void()>& step) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        setUp();
        const auto start = std::chrono::steady_clock::now();
        step();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::string(argv[1]) == "--arrive") {
        const int count = std::atoi(argv[2]);
        const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
        if (count <= 0 || runs <= 0) {
            std::fprintf(stderr, "usage: shlview-fill-bench --arrive COUNT [RUNS]\n");
            return 2;
        }
        QApplication app(argc, argv);
        return Arrivals(count, runs);
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const int count = std::atoi(argv[i]);
        if (count <= 0) {
            std::fprintf(stderr, "usage: shlview-fill-bench [COUNT...]\n");
            return 2;
        }
        counts.push_back(count);
    }
    if (counts.empty())
        counts = {1000, 10000};
    QApplication app(argc, argv);

    std::printf("%8s %10s %10s %10s %10s\n", "files", "fill ms", "size ms", "name ms", "clear ms");
    for (const int count : counts) {
        QTemporaryDir dir;
        const std::string root = fs::canonical(dir.path().toStdString()).string();
        for (int i = 0; i < count; ++i) {
            const std::string path = root + "/file" + std::to_string(i) + (i % 3 ? ".txt" : ".bmp");
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0 || ::ftruncate(fd, (i * 7919) % 5000000) != 0) {
                std::perror(path.c_str());
                return 1;
            }
            ::close(fd);
        }
        const std::size_t liveAtStart = shell::ShellMallocLiveBlocks();
        {
            shlview::TFolderView tree;
            tree.Loaded();
            tree.SelectPath(root);
            shlview::TFolderItemData* record = shlview::TFolderView::ItemData(tree.Selected());
            BenchList list;
            list.resize(600, 400);
            list.Loaded();
            const auto nothing = [] {};
            const auto fresh = [&] { list.ShowFolder(record); };
            const double fill = MedianMilliseconds(nothing, fresh);
            const double size = MedianMilliseconds(fresh, [&] { list.SortBy(1); });
            const double name = MedianMilliseconds(fresh, [&] { list.SortBy(0); });
            const double clear = MedianMilliseconds(fresh, [&] { list.Items().Clear(); });
            std::printf("%8d %10.1f %10.1f %10.1f %10.1f\n", count, fill, size, name, clear);
        }
        std::printf("%8s live blocks after the list and tree went: %zd\n", "",
                    static_cast<std::ptrdiff_t>(shell::ShellMallocLiveBlocks() - liveAtStart));
    }
    return 0;
}
