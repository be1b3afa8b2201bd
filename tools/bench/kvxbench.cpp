// SPDX-License-Identifier: GPL-3.0-or-later
// kvxbench WORK_FOLDER KVXEXTRACT [RUNS]
//
// Writes a CD-sized sample below WORK_FOLDER (several hundred pictures, some hundreds of MB, and
// a separate tree of about 100,000 entries), then measures, alternating the contenders and
// taking medians:
//   - the scan (StartScan) against a bare recursive listing of the same 100,000-entry tree;
//   - kvxextract against `cp -r` of the same picture tree (both copy inside the kernel: cp with
//     copy_file_range, kvxextract by splicing each payload from byte 12 of its packed file);
//   - kvxextract --format=png beside them (one run: it decodes and compresses every picture);
//   - the peak memory of kvxextract, plain, with --verify and as PNG, against the largest picture;
//   - kvxextract IMAGE against `cp` of the image file, for an .iso of the picture tree (made by
//     xorriso), for a raw MODE1 .bin made from it and for a raw .mdf of 2448-byte sectors
//     (subchannel data after each).
// Caches are warm: every contender reads the same cached tree; dirty pages are flushed before
// each timed run so no run pays for another's writes.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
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

#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "core/Scan.h"
#include "fixtures/Bmp.h"
#include "fixtures/DiscFormats.h"
#include "fixtures/DiscImages.h"
#include "fixtures/Files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kvx::fixtures::BmpShape;
using kvx::fixtures::Pattern;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
double Mb(double bytes) {
    return bytes / 1048576.0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "ratios a to b by round": each round's contender against the peer run beside it, the least and
// the greatest, so a reader sees how far a busy machine moved the figure.
std::string RoundRange(const std::vector<double>& contender, const std::vector<double>& peer) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < contender.size() && i < peer.size(); ++i)
        ratios.push_back(contender[i] / peer[i]);
    if (ratios.empty())
        return std::string();
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char text[64];
    std::snprintf(text, sizeof text, "; %.2f to %.2f by round", *low, *high);
    return text;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

struct PictureTree {
    int pictures = 0;
    uint64_t bytes = 0;
    uint64_t largest = 0;
};

// The picture tree: the kinds and sizes of a CD of the era, plus one poster-sized picture so that
// the memory figure shows what the largest picture costs. Variants of each picture are made once
// and written many times; copying speed does not depend on the pixels.
PictureTree MakePictureTree(const std::string& root) {
    struct Group {
        const char* folder;
        const char* prefix;
        int count;
        BmpShape shape;
    };
    const Group groups[] = {
        {"CG/EV",
         "EV",
         150,
         {.width = 640, .height = 480, .bitCount = 24, .pattern = Pattern::Plasma}},
        {"CG/BG",
         "BG",
         150,
         {.width = 640, .height = 480, .bitCount = 8, .pattern = Pattern::Rings}},
        {"CG/CHR",
         "CH",
         80,
         {.width = 800, .height = 600, .bitCount = 24, .pattern = Pattern::Rings}},
        {"CG/SP",
         "SP",
         20,
         {.width = 1024, .height = 768, .bitCount = 32, .pattern = Pattern::Gradient}},
        {"OMAKE",
         "POSTER",
         1,
         {.width = 4000, .height = 3000, .bitCount = 24, .pattern = Pattern::Gradient}},
    };
    PictureTree tree;
    for (const Group& g : groups) {
        std::vector<std::vector<uint8_t>> variants;
        for (uint32_t seed = 0; seed < (g.count > 4 ? 4u : 1u); ++seed) {
            BmpShape shape = g.shape;
            shape.seed = seed;
            variants.push_back(kvx::fixtures::MakeKvx(shape));
        }
        for (int i = 0; i < g.count; ++i) {
            // Fifty pictures to a folder, as a disc's authoring tools tended to split them.
            char name[128];
            std::snprintf(name, sizeof name, "%s/%02d/%s%03d.KVX", g.folder, i / 50, g.prefix, i);
            const std::string path = root + name;
            fs::create_directories(fs::path(path).parent_path());
            const std::vector<uint8_t>& bytes =
                variants[static_cast<std::size_t>(i) % variants.size()];
            Write(path, bytes);
            tree.pictures += 1;
            tree.bytes += bytes.size();
            tree.largest = std::max<uint64_t>(tree.largest, bytes.size() - 12);
        }
    }
    return tree;
}

struct ScanTree {
    int64_t entries = 0; // files and folders, not counting "." and ".."
    int packed = 0;
};

// The scan tree: 1,110 folders in three levels, 100 files in each of the 1,000 deepest (101,110
// entries); one file in a hundred is a small packed image, one in a hundred a decoy whose name
// holds ".KVX", the rest are empty.
ScanTree MakeScanTree(const std::string& root) {
    const std::vector<uint8_t> packed = kvx::fixtures::MakeKvx({.width = 4, .height = 4});
    const std::vector<uint8_t> decoy(64, 'x');
    ScanTree tree;
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 10; ++b) {
            for (int c = 0; c < 10; ++c) {
                char folder[64];
                std::snprintf(folder, sizeof folder, "D%d/D%d%d/D%d%d%d/", a, a, b, a, b, c);
                fs::create_directories(root + folder);
                for (int f = 0; f < 100; ++f) {
                    char name[32];
                    const std::string base = root + folder;
                    if (f == 0) {
                        std::snprintf(name, sizeof name, "PIC%02d.KVX", f);
                        Write(base + name, packed);
                        tree.packed += 1;
                    } else if (f == 1) {
                        Write(base + "NOTES.KVX.TXT", decoy);
                    } else {
                        std::snprintf(name, sizeof name, "F%05d.DAT", f);
                        const int fd =
                            ::open((base + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                        ::close(fd);
                    }
                    tree.entries += 1;
                }
            }
        }
    }
    tree.entries += 10 + 100 + 1000;
    return tree;
}

// The bare listing the scan is measured against: the same descent, d_type and all, doing
// nothing with the entries but counting them.
int64_t BareListing(int folderFd) {
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return 0;
    }
    int64_t count = 0;
    while (const dirent* e = ::readdir(dir)) {
        count += 1;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(st.st_mode);
        }
        if (isFolder && e->d_name[0] != '.') {
            const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0)
                count += BareListing(sub);
        }
    }
    ::closedir(dir);
    return count;
}

// What the window does after every entry: format the status text.
struct StatusObserver : kvx::ScanObserver {
    void entryDone(const kvx::ConverterState& state) override {
        length += kvx::ScanStatusText(state).size();
    }
    std::size_t length = 0;
};

struct ChildResult {
    double ms = 0;
    long maxRssKb = 0;
    int status = 0;
};

// fork and exec, not posix_spawn: a vfork-style child would report this process's own peak
// memory as its maximum resident size.
ChildResult RunChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("kvxbench: fork");
        std::exit(1);
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    ChildResult result;
    result.ms = Ms(Clock::now() - start);
    result.maxRssKb = usage.ru_maxrss;
    result.status = status;
    return result;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "make") {
        // Only write the sample, for looking at it by hand.
        const std::string work = std::string(argv[2]) + "/";
        const PictureTree pictures = MakePictureTree(work + "disc/");
        const ScanTree scanTree = MakeScanTree(work + "scan/");
        std::printf("%d pictures (%.1f MB) in %sdisc, %lld entries in %sscan\n", pictures.pictures,
                    Mb(pictures.bytes), work.c_str(), static_cast<long long>(scanTree.entries),
                    work.c_str());
        return 0;
    }
    if (argc < 3) {
        std::fputs("Usage: kvxbench WORK_FOLDER KVXEXTRACT [RUNS]\n"
                   "       kvxbench make WORK_FOLDER\n",
                   stderr);
        return 2;
    }
    const std::string work = std::string(argv[1]) + "/";
    const std::string kvxextract = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::string disc = work + "disc/";
    const std::string scanRoot = work + "scan/";
    const std::string out = work + "out";

    std::printf("writing the sample below %s ...\n", work.c_str());
    std::fflush(stdout);
    const Clock::time_point made = Clock::now();
    const PictureTree pictures = MakePictureTree(disc);
    const ScanTree scanTree = MakeScanTree(scanRoot);
    std::printf("  picture tree: %d pictures, %.1f MB (largest %.1f MB)\n", pictures.pictures,
                Mb(pictures.bytes), Mb(pictures.largest));
    std::printf("  scan tree: %lld entries, %d packed images; written in %.1f s\n",
                static_cast<long long>(scanTree.entries), scanTree.packed,
                Ms(Clock::now() - made) / 1000);

    // The scan against the bare listing, on the 100,000-entry tree.
    std::vector<double> bare, silent, status;
    int64_t listed = 0;
    int32_t found = 0;
    for (int i = 0; i <= runs + 2; ++i) { // the first round warms the caches and is not counted
        Clock::time_point t = Clock::now();
        listed = BareListing(::open(scanRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const double bareMs = Ms(Clock::now() - t);

        kvx::ConverterState state;
        state.SourceFolder = scanRoot;
        kvx::VectorCatalogue catalogue;
        kvx::ScanObserver quiet;
        t = Clock::now();
        kvx::StartScan(state, catalogue, quiet);
        const double silentMs = Ms(Clock::now() - t);
        found = state.ImageCount;

        StatusObserver window;
        t = Clock::now();
        kvx::StartScan(state, catalogue, window);
        const double statusMs = Ms(Clock::now() - t);
        if (i > 0) {
            bare.push_back(bareMs);
            silent.push_back(silentMs);
            status.push_back(statusMs);
        }
    }
    if (found != scanTree.packed) {
        std::fprintf(stderr, "kvxbench: the scan found %d packed images, not %d\n", found,
                     scanTree.packed);
        return 1;
    }

    // kvxextract against cp -r on the picture tree; the order alternates between rounds.
    std::vector<double> copyMs, extractMs;
    long extractRss = 0;
    for (int i = 0; i <= runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool copyFirst = i % 2 == 0;
            const bool copy = (k == 0) == copyFirst;
            RemoveTree(out);
            ::sync();
            const ChildResult r =
                copy ? RunChild({"cp", "-r", disc, out}) : RunChild({kvxextract, disc, out});
            if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
                std::fprintf(stderr, "kvxbench: %s failed\n", copy ? "cp -r" : "kvxextract");
                return 1;
            }
            if (i == 0)
                continue; // warm-up
            (copy ? copyMs : extractMs).push_back(r.ms);
            if (!copy)
                extractRss = std::max(extractRss, r.maxRssKb);
        }
    }
    RemoveTree(out);
    ::sync();
    const ChildResult verify = RunChild({kvxextract, "--verify", disc, out});
    RemoveTree(out);
    ::sync();
    // The same pictures decoded and written as PNG: one run, beside the plain conversion.
    const ChildResult png = RunChild({kvxextract, "--format=png", disc, out});
    RemoveTree(out);
    if (!WIFEXITED(png.status) || WEXITSTATUS(png.status) != 0) {
        std::fprintf(stderr, "kvxbench: kvxextract --format=png failed\n");
        return 1;
    }

    // The same tree as disc images: kvxextract reading the image against cp of the image file.
    const std::string iso = work + "disc.iso";
    const std::string bin = work + "disc.bin";
    const std::string sub = work + "disc.mdf"; // raw sectors with subchannel data, 2448 bytes
    try {
        kvx::fixtures::MakeIso(disc, iso, {"-R", "-J"});
        kvx::fixtures::WriteRawImage(iso, bin, kvx::fixtures::RawMode::Mode1);
        kvx::fixtures::WriteFileBytes(
            sub, kvx::fixtures::TrackBytes(kvx::fixtures::DataTrack(iso), {2448, false}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvxbench: %s\n", e.what());
        return 1;
    }
    struct ImageFigures {
        std::vector<double> copy, extract;
    };
    ImageFigures isoFigures, binFigures, subFigures;
    ImageFigures* const figuresOf[] = {&isoFigures, &binFigures, &subFigures};
    const std::string* const imageOf[] = {&iso, &bin, &sub};
    for (int i = 0; i <= runs; ++i) {
        for (int k = 0; k < 6; ++k) {
            const bool copy = (k % 2 == 0) == (i % 2 == 0);
            const std::string& image = *imageOf[k / 2];
            RemoveTree(out);
            ::sync();
            const ChildResult r =
                copy ? RunChild({"cp", image, out}) : RunChild({kvxextract, image, out});
            if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
                std::fprintf(stderr, "kvxbench: %s of %s failed\n", copy ? "cp" : "kvxextract",
                             image.c_str());
                return 1;
            }
            if (i == 0)
                continue;
            ImageFigures& f = *figuresOf[k / 2];
            (copy ? f.copy : f.extract).push_back(r.ms);
        }
    }
    RemoveTree(out);

    const double bareMedian = Median(bare), silentMedian = Median(silent);
    const double statusMedian = Median(status);
    const double copyMedian = Median(copyMs), extractMedian = Median(extractMs);
    std::printf("\nscan of %lld listed entries, median of %d runs:\n",
                static_cast<long long>(listed), static_cast<int>(bare.size()));
    std::printf("  bare listing                %8.1f ms\n", bareMedian);
    std::printf("  StartScan                   %8.1f ms   ratio %.2f (goal 1.5 or less)\n",
                silentMedian, silentMedian / bareMedian);
    std::printf("  StartScan + status texts    %8.1f ms   ratio %.2f\n", statusMedian,
                statusMedian / bareMedian);
    std::printf("conversion of %d pictures (%.1f MB), median of %d runs:\n", pictures.pictures,
                Mb(pictures.bytes), runs);
    std::printf("  cp -r                       %8.1f ms   %.0f MB/s\n", copyMedian,
                Mb(pictures.bytes) / copyMedian * 1000);
    std::printf("  kvxextract                  %8.1f ms   ratio %.2f (goal 1.0 or less%s)\n",
                extractMedian, extractMedian / copyMedian, RoundRange(extractMs, copyMs).c_str());
    std::printf("  kvxextract --verify         %8.1f ms   (one run, decodes every picture)\n",
                verify.ms);
    std::printf("  kvxextract --format=png     %8.1f ms   ratio %.2f (one run, decodes and "
                "compresses every picture)\n",
                png.ms, png.ms / copyMedian);
    std::printf("conversion from disc images of the same tree, median of %d runs:\n", runs);
    const double isoCopy = Median(isoFigures.copy), isoExtract = Median(isoFigures.extract);
    const double binCopy = Median(binFigures.copy), binExtract = Median(binFigures.extract);
    std::printf("  cp disc.iso                 %8.1f ms\n", isoCopy);
    std::printf("  kvxextract disc.iso         %8.1f ms   ratio %.2f (goal 1.05 or less%s)\n",
                isoExtract, isoExtract / isoCopy,
                RoundRange(isoFigures.extract, isoFigures.copy).c_str());
    std::printf("  cp disc.bin (raw MODE1)     %8.1f ms\n", binCopy);
    std::printf("  kvxextract disc.bin         %8.1f ms   ratio %.2f (goal 1.5 or less)\n",
                binExtract, binExtract / binCopy);
    const double subCopy = Median(subFigures.copy), subExtract = Median(subFigures.extract);
    std::printf("  cp disc.mdf (raw, 2448)     %8.1f ms\n", subCopy);
    std::printf("  kvxextract disc.mdf         %8.1f ms   ratio %.2f (goal 1.5 or less)\n",
                subExtract, subExtract / subCopy);
    std::printf("memory (peak resident):\n");
    std::printf("  kvxextract                  %8.1f MB\n", extractRss / 1024.0);
    std::printf("  kvxextract --verify         %8.1f MB   largest picture %.1f MB, tree %.1f MB\n",
                verify.maxRssKb / 1024.0, Mb(pictures.largest), Mb(pictures.bytes));
    std::printf("  kvxextract --format=png     %8.1f MB\n", png.maxRssKb / 1024.0);
    return 0;
}
