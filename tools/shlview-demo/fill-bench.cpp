// SPDX-License-Identifier: GPL-3.0-or-later
// shlview-fill-bench [COUNT...]: how long the file list takes to list, sort and clear a folder of
// COUNT files (default 1000 and 10000), made in a temporary folder. Runs offscreen unless a
// platform is set. Prints the median of five runs of each step, and the allocator's live blocks
// after the list has gone (0 when every id list came back).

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
#include <QTemporaryDir>

#include "shell/ShellApi.h"
#include "shlview/TFileView.h"
#include "shlview/TFolderView.h"

namespace {

namespace fs = std::filesystem;

// A list whose protected steps the benchmark can reach.
class BenchList : public shlview::TFileView {
public:
    void SortBy(int column) { ColumnClicked(column); }
};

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
