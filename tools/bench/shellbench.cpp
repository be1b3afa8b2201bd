// SPDX-License-Identifier: GPL-3.0-or-later
// shellbench WORK_FOLDER [RUNS]
//
// What disc images cost the folder tree. Writes two folders of the same number of files below
// WORK_FOLDER, one named like disc images (GAME0001.iso ...), one not (GAME0001.dat ...), with the
// same small content, then lists each as the tree does (its folders, every item's attributes, name
// and icon), alternating the two and taking medians: a listing reads a few bytes of each file
// named like an image (the content test of the table of formats), none of the others. Then binds
// one real image (opening it reads its descriptors) against binding a plain folder, and lists the
// image's root.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/DiscImages.h"
#include "fixtures/Files.h"
#include "shell/ComPtr.h"
#include "shell/ItemIds.h"
#include "shell/ShellApi.h"
#include "shell/ShellResults.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace shell;

constexpr int FilesPerFolder = 2000;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double TimeMs(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Freed {
    void operator()(void* block) const { TaskMalloc().Free(block); }
};
using Ids = std::unique_ptr<ITEMIDLIST, Freed>;

ComPtr<IShellFolder> BindPath(const std::string& path) {
    ComPtr<IShellFolder> desktop;
    SHGetDesktopFolder(desktop.put());
    const std::u16string wide = AnsiToWide(path);
    LPITEMIDLIST parsed = nullptr;
    if (FAILED(
            desktop->ParseDisplayName(nullptr, nullptr, wide.c_str(), nullptr, &parsed, nullptr)))
        return {};
    const Ids ids(parsed);
    void* object = nullptr;
    if (FAILED(desktop->BindToObject(ids.get(), nullptr, IID::IShellFolder, &object)))
        return {};
    ComPtr<IShellFolder> folder;
    folder.attach(static_cast<IShellFolder*>(object));
    return folder;
}

// Lists a folder's folders and files as the controls do: attributes, shown name, icon and type.
int ListAsTheTreeDoes(const std::string& path) {
    const ComPtr<IShellFolder> folder = BindPath(path);
    if (!folder) {
        std::fprintf(stderr, "shellbench: cannot bind %s\n", path.c_str());
        std::exit(1);
    }
    ComPtr<IEnumIDList> items;
    if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items.put())))
        std::exit(1);
    int count = 0;
    for (;;) {
        LPITEMIDLIST next = nullptr;
        if (items->Next(1, &next, nullptr) != S_OK)
            break;
        const Ids id(next);
        LPCITEMIDLIST one = id.get();
        ULONG attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_HASPROPSHEET;
        folder->GetAttributesOf(1, &one, &attributes);
        STRRET name{};
        folder->GetDisplayNameOf(id.get(), SHGDN_NORMAL, &name);
        std::string text;
        StrRetToString(name, id.get(), text);
        std::string full = path + "/" + text;
        SHFILEINFO info{};
        SHGetFileInfo(full.c_str(), 0, &info, sizeof info,
                      SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME);
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shellbench WORK_FOLDER [RUNS]\n");
        return 2;
    }
    const std::string work = fs::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    try {
        fs::create_directories(work + "/src/CG");
        kvx::fixtures::WriteFileBytes(work + "/src/CG/A.KVX", std::vector<uint8_t>(4096, 1));
        kvx::fixtures::MakeIso(work + "/src", work + "/GAME.iso", {"-R", "-J"});
        // The listing reads no file's content: a few bytes each keep the sample small.
        const std::vector<uint8_t> bytes(4096, 0);
        for (const char* kind : {"iso", "dat"}) {
            fs::create_directories(work + "/" + kind);
            for (int i = 0; i < FilesPerFolder; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "%s/%s/GAME%04d.%s", work.c_str(), kind, i, kind);
                kvx::fixtures::WriteFileBytes(name, bytes);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shellbench: %s\n", e.what());
        return 1;
    }

    std::vector<double> images, plain, bindImage, bindFolder;
    for (int run = 0; run < runs; ++run) {
        images.push_back(TimeMs([&] { ListAsTheTreeDoes(work + "/iso"); }));
        plain.push_back(TimeMs([&] { ListAsTheTreeDoes(work + "/dat"); }));
        // A fresh image each run: an image already open is shared, not opened again.
        const std::string copy = work + "/COPY" + std::to_string(run) + ".iso";
        fs::copy_file(work + "/GAME.iso", copy);
        bindImage.push_back(TimeMs([&] {
            if (!BindPath(copy))
                std::exit(1);
        }));
        bindFolder.push_back(TimeMs([&] {
            if (!BindPath(work + "/src/CG"))
                std::exit(1);
        }));
    }
    const double imagesMedian = Median(images), plainMedian = Median(plain);
    std::printf("\nthe folder tree on %d files, median of %d runs:\n", FilesPerFolder, runs);
    std::printf("  named like files   (.dat)   %8.1f ms\n", plainMedian);
    std::printf("  named like images  (.iso)   %8.1f ms   ratio %.2f (a few bytes of each read)\n",
                imagesMedian, imagesMedian / plainMedian);
    std::printf("  binding a folder            %8.3f ms\n", Median(bindFolder));
    std::printf("  binding an image (opening)  %8.3f ms   ratio %.1f\n", Median(bindImage),
                Median(bindImage) / Median(bindFolder));
    return 0;
}
