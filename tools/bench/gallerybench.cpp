// SPDX-License-Identifier: GPL-3.0-or-later
// kvxgallerybench WORK_FOLDER KVXEXTRACT [RUNS]
//
// The gallery against the command-line conversion, side by side in one run, alternating the
// contenders and taking medians. Below WORK_FOLDER it writes a CD-sized catalogue (700 pictures
// of the kinds and sizes of a disc of the era, about 400 MB) with the fixtures' picture writer,
// and a folder of a few pictures that a catalogue of 100,000 rows names over and over.
//   - the first screen: from opening the gallery to every thumbnail in view made;
//   - every thumbnail of the 700 against kvxextract converting the same tree;
//   - a catalogue of 100,000 rows: the peak memory (VmHWM) of opening the gallery and scrolling
//     through it screen by screen against the same process before the catalogue, and the longest
//     frame while it scrolls (a scroll step and the repaint of what it shows).
// Runs offscreen unless a platform is set.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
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
#include <QListView>
#include <QScrollBar>

#include "CatalogueModel.h"
#include "GalleryForm.h"
#include "ProcessMemory.h"
#include "Thumbnails.h"
#include "core/ConverterState.h"
#include "core/Scan.h"
#include "fixtures/Bmp.h"
#include "fixtures/Files.h"
#include "gui/Application.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kvx::bench::ResetPeakMemory;
using kvx::bench::StatusKb;
using kvx::fixtures::BmpShape;
using kvx::fixtures::Pattern;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "kvxgallerybench: %s\n", what);
        std::exit(1);
    }
}

// The catalogue's pictures: event pictures, backgrounds, characters and sprites of the sizes and
// depths such a disc holds, a few variants of each written many times.
uint64_t MakeCatalogueTree(const std::string& root) {
    struct Group {
        const char* folder;
        const char* prefix;
        int count;
        BmpShape shape;
    };
    const Group groups[] = {
        {"CG/EV",
         "EV",
         250,
         {.width = 640, .height = 480, .bitCount = 24, .pattern = Pattern::Plasma}},
        {"CG/BG",
         "BG",
         250,
         {.width = 640, .height = 480, .bitCount = 8, .pattern = Pattern::Rings}},
        {"CG/CHR",
         "CH",
         100,
         {.width = 400, .height = 600, .bitCount = 24, .pattern = Pattern::Rings}},
        {"SYS",
         "WIN",
         100,
         {.width = 320, .height = 240, .bitCount = 8, .pattern = Pattern::Gradient}},
    };
    uint64_t bytes = 0;
    for (const Group& g : groups) {
        std::vector<std::vector<uint8_t>> variants;
        for (uint32_t seed = 0; seed < 4; ++seed) {
            BmpShape shape = g.shape;
            shape.seed = seed;
            variants.push_back(kvx::fixtures::MakeKvx(shape));
        }
        for (int i = 0; i < g.count; ++i) {
            char name[128];
            std::snprintf(name, sizeof name, "%s/%02d/%s%03d.KVX", g.folder, i / 50, g.prefix, i);
            const std::vector<uint8_t>& picture = variants[std::size_t(i) % variants.size()];
            kvx::fixtures::WriteFileBytes(root + name, picture);
            bytes += picture.size();
        }
    }
    return bytes;
}

double RunChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    Check(pid >= 0, "fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "kvxextract failed");
    return Ms(Clock::now() - start);
}

// Lets the events through until done() holds.
void WaitFor(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The catalogue rows whose items the view shows now.
std::vector<std::size_t> RowsInView(TGalleryForm& gallery) {
    std::vector<std::size_t> rows;
    QListView& view = gallery.ListGallery;
    const QRect area = view.viewport()->rect();
    const QModelIndex first = view.indexAt(area.topLeft() + QPoint(2, 2));
    for (int row = first.isValid() ? first.row() : 0; row < gallery.shown().rowCount(); ++row) {
        const QModelIndex index = gallery.shown().index(row, 0);
        if (!view.visualRect(index).intersects(area))
            break;
        rows.push_back(std::size_t(gallery.shown().mapToSource(index).row()));
    }
    return rows;
}

bool AllMade(TGalleryForm& gallery, const std::vector<std::size_t>& rows) {
    for (const std::size_t row : rows)
        if (gallery.thumbnails().state(row) == ThumbnailCache::State::Unknown)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Usage: kvxgallerybench WORK_FOLDER KVXEXTRACT [RUNS]\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string work = fs::canonical(argv[1]).string() + "/";
    const std::string kvxextract = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    gui::Application::ChooseEventLoop();
    QApplication app(argc, argv);

    const std::string disc = work + "gallery-disc/";
    const std::string out = work + "gallery-out";
    const uint64_t discBytes = MakeCatalogueTree(disc);
    kvx::ConverterState state;
    state.SourceFolder = disc;
    CatalogueModel catalogue;
    kvx::ScanObserver quiet;
    kvx::StartScan(state, catalogue, quiet);
    std::printf("\nthe gallery (platform %s), %zu pictures, %.0f MB, median of %d runs:\n",
                qPrintable(QGuiApplication::platformName()), catalogue.size(),
                double(discBytes) / 1e6, runs);
    std::fflush(stdout);

    // The first screen, and every thumbnail against the conversion; the order alternates.
    std::vector<double> firstScreen, allThumbnails, convert;
    std::size_t screenItems = 0;
    for (int i = 0; i <= runs; ++i) { // the first round warms the caches and is not counted
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (i % 2 == 0)) {
                const Clock::time_point start = Clock::now();
                auto* gallery = new TGalleryForm(catalogue, disc);
                gallery->show();
                QCoreApplication::processEvents();
                const std::vector<std::size_t> shown = RowsInView(*gallery);
                WaitFor([&] { return AllMade(*gallery, shown); });
                const double screenMs = Ms(Clock::now() - start);
                std::vector<std::size_t> all(catalogue.size());
                for (std::size_t row = 0; row < all.size(); ++row)
                    all[row] = row;
                gallery->thumbnails().want(all);
                WaitFor([&] { return AllMade(*gallery, all); });
                const double allMs = Ms(Clock::now() - start);
                delete gallery;
                if (i > 0) {
                    firstScreen.push_back(screenMs);
                    allThumbnails.push_back(allMs);
                    screenItems = shown.size();
                }
            } else {
                fs::remove_all(out);
                const double ms = RunChild({kvxextract, "--quiet", "--no-progress", disc, out});
                if (i > 0)
                    convert.push_back(ms);
            }
        }
    }
    fs::remove_all(out);
    const double all = Median(allThumbnails), cli = Median(convert);
    std::printf("  first screen (%zu thumbnails)     %8.1f ms (goal 300 ms)\n", screenItems,
                Median(firstScreen));
    std::printf("  every thumbnail                  %8.1f ms\n", all);
    std::printf("  kvxextract of the same tree      %8.1f ms\n", cli);
    std::printf("  every thumbnail / kvxextract     %8.2fx (goal 1x)\n", all / cli);
    std::fflush(stdout);

    // 100,000 rows naming a handful of pictures over and over, scrolled through screen by
    // screen; the process before the catalogue is the peer.
    const std::string many = work + "gallery-many/";
    for (int i = 0; i < 8; ++i)
        kvx::fixtures::WriteFileBytes(
            many + "P" + std::to_string(i) + ".KVX",
            kvx::fixtures::MakeKvx(
                {.width = 640, .height = 480, .bitCount = 24, .seed = uint32_t(i)}));
    ::malloc_trim(0);
    const long before = StatusKb("VmRSS");
    ResetPeakMemory();
    {
        CatalogueModel rows;
        for (int i = 0; i < 100000; ++i) {
            const std::string fname = "P" + std::to_string(i % 8) + ".KVX";
            rows.append({"P" + std::to_string(i % 8), fname, "", "1", 921654});
        }
        TGalleryForm gallery(rows, many);
        gallery.show();
        QCoreApplication::processEvents();
        QScrollBar* bar = gallery.ListGallery.verticalScrollBar();
        // Every thousandth screen's worth of rows is visited: some 2,400 thumbnails, more than
        // the cache holds, from the top of the catalogue to its end.
        std::vector<double> frames;
        const int steps = 300;
        for (int step = 0; step <= steps; ++step) {
            const Clock::time_point t = Clock::now();
            bar->setValue(int(int64_t(bar->maximum()) * step / steps));
            gallery.ListGallery.viewport()->repaint();
            frames.push_back(Ms(Clock::now() - t));
            QCoreApplication::processEvents();
            const std::vector<std::size_t> shown = RowsInView(gallery);
            WaitFor([&] { return AllMade(gallery, shown); });
            // A repaint with the thumbnails in: what the next frame costs.
            const Clock::time_point p = Clock::now();
            gallery.ListGallery.viewport()->repaint();
            frames.push_back(Ms(Clock::now() - p));
        }
        const long peak = StatusKb("VmHWM");
        std::printf("  100,000 rows: peak memory %.1f MB above the %.1f MB before them (goal "
                    "256 MB), %zu thumbnails held at most\n",
                    double(peak - before) / 1024, double(before) / 1024,
                    gallery.thumbnails().capacity());
        std::printf("  100,000 rows: longest frame while scrolling %.1f ms, median %.2f ms "
                    "(goal 50 ms)\n",
                    *std::max_element(frames.begin(), frames.end()), Median(frames));
    }
    fs::remove_all(many);
    fs::remove_all(disc);
    return 0;
}
