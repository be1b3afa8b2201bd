/*
 * Gives the shell tests their disc tree, their guards over process-wide state and short wrappers
 * for the shell's COM calls. The wrappers build on each other: a path is parsed from the desktop
 * into an id list, the list is bound to a folder, the folder is enumerated into child ids, and
 * those are turned into names. Id lists travel as Ids, which return their block to the task
 * allocator. Most failures come back as a null, an empty list or a marker text, so the calling
 * test decides what they mean. The guards save the old state when built and restore it when
 * destroyed.
 */
#include "TempTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace shelltest {

using namespace shell;
namespace fs = std::filesystem;

// Drops the last character of the tree's root, its "/". tree_ has to stay declared before root_,
// which is built from it.
TempTree::TempTree() : root_(tree_.root().substr(0, tree_.root().size() - 1)) {}

std::string TempTree::path(const std::string& rel) const {
    return rel.empty() ? root_ : root_ + "/" + rel;
}

void TempTree::dir(const std::string& rel) const {
    tree_.folder(rel);
}

void TempTree::file(const std::string& rel, const std::string& content) const {
    tree_.file(rel, std::string_view(content));
}

void TempTree::link(const std::string& rel, const std::string& target) const {
    tree_.link(rel, target);
}

// The prefixes keep kinds apart: a file holding the text "dir" is recorded as "file:dir", a folder
// as "dir".
std::map<std::string, std::string> TempTree::snapshot() const {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
        const std::string rel = fs::relative(entry.path(), root_).string();
        // Links are tested first because is_directory follows them and would report a link to a
        // folder as a folder.
        if (entry.is_symlink()) {
            entries[rel] = "link:" + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[rel] = "dir";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            entries[rel] = "file:" + content.str();
        }
    }
    return entries;
}

// All three variables are saved before the first is changed. The environment belongs to the whole
// process, so nested guards must end in reverse order.
RootsGuard::RootsGuard(const std::string& home, const std::string& desktop) {
    for (const char* name : {"HOME", "XDG_DESKTOP_DIR", "XDG_CONFIG_HOME"}) {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, apart from one set to an empty text, so the
        // destructor can unset it again.
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("HOME", home.c_str(), 1);
    // The platform's desktop location is read from the user's configuration: keep it inside
    // the test's home.
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    if (desktop.empty())
        ::unsetenv("XDG_DESKTOP_DIR");
    else
        ::setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
}

RootsGuard::~RootsGuard() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// Installing the source yields the one it replaces, kept for the destructor. The lambda owns a
// copy of the list and returns a fresh copy on each call.
VolumesGuard::VolumesGuard(std::vector<VolumeInfo> volumes)
    : previous_(SetVolumeSource([volumes] { return volumes; })) {}

VolumesGuard::~VolumesGuard() {
    SetVolumeSource(previous_);
}

void TaskFree::operator()(void* block) const {
    ComPtr<IMalloc> allocator;
    if (SUCCEEDED(SHGetMalloc(allocator.put())))
        allocator->Free(block);
}

// Two zero bytes are an item size of 0, the mark that ends an id list, so ItemCount gives 0 for
// it. The block comes from the task allocator because TaskFree returns it there.
Ids EmptyList() {
    ComPtr<IMalloc> allocator;
    EXPECT_EQ(SHGetMalloc(allocator.put()), S_OK);
    void* block = allocator->Alloc(2);
    std::memset(block, 0, 2);
    return Ids(static_cast<LPITEMIDLIST>(block));
}

ComPtr<IShellFolder> Desktop() {
    ComPtr<IShellFolder> desktop;
    EXPECT_EQ(SHGetDesktopFolder(desktop.put()), S_OK);
    return desktop;
}

Ids Parse(const std::string& path, HRESULT* result) {
    const std::u16string wide = AnsiToWide(path);
    LPITEMIDLIST ids = nullptr;
    const HRESULT hr =
        Desktop()->ParseDisplayName(nullptr, nullptr, wide.c_str(), nullptr, &ids, nullptr);
    if (result)
        *result = hr;
    // A failed parse must leave the output null; the caller then gets a null Ids, and the code
    // through result if it asked for one.
    if (FAILED(hr)) {
        EXPECT_EQ(ids, nullptr);
    }
    return Ids(ids);
}

ComPtr<IShellFolder> Bind(IShellFolder* parent, LPCITEMIDLIST ids) {
    ComPtr<IShellFolder> folder;
    void* object = nullptr;
    // BindToObject hands over a reference that is already counted, so it is attached. On failure
    // the returned pointer is null.
    if (SUCCEEDED(parent->BindToObject(ids, nullptr, IID::IShellFolder, &object)))
        folder.attach(static_cast<IShellFolder*>(object));
    return folder;
}

ComPtr<IShellFolder> BindPath(const std::string& path) {
    const Ids ids = Parse(path);
    if (!ids)
        return {};
    // The list is absolute, so it is bound from the desktop.
    return Bind(Desktop().get(), ids.get());
}

std::vector<Ids> Enumerate(IShellFolder* folder, DWORD flags) {
    std::vector<Ids> ids;
    ComPtr<IEnumIDList> enumerator;
    if (FAILED(folder->EnumObjects(nullptr, flags, enumerator.put())))
        return ids;
    LPITEMIDLIST id = nullptr;
    ULONG fetched = 0;
    // Fetches one id per call, each owned as soon as it arrives. Any result but S_OK ends the
    // loop, an error as well as the end of the list.
    while (enumerator->Next(1, &id, &fetched) == S_OK)
        ids.emplace_back(id);
    return ids;
}

std::string NameOf(IShellFolder* folder, LPCITEMIDLIST id, DWORD flags, UINT* kind) {
    STRRET name{};
    if (folder->GetDisplayNameOf(id, flags, &name) != S_OK)
        return "<failed>";
    // Set only once the name was obtained; after "<failed>" the caller's value is untouched.
    if (kind)
        *kind = name.uType;
    switch (name.uType) {
    case STRRET_WSTR: {
        // The text is copied before its block is freed, as the caller owns a STRRET_WSTR string.
        std::string text = WideToAnsi(name.pOleStr);
        TaskFree{}(name.pOleStr);
        return text;
    }
    case STRRET_OFFSET:
        // The name lies inside the id itself, uOffset bytes from its start.
        return reinterpret_cast<const char*>(id) + name.uOffset;
    case STRRET_CSTR:
        return name.cStr;
    default:
        return "<unknown kind>";
    }
}

std::vector<std::string> SortedNames(IShellFolder* folder, DWORD flags) {
    std::vector<Ids> ids = Enumerate(folder, flags);
    // Sorts by the folder's own order, not by the text of the names.
    std::sort(ids.begin(), ids.end(), [folder](const Ids& a, const Ids& b) {
        return CompareResultOrder(folder->CompareIDs(0, a.get(), b.get())) < 0;
    });
    std::vector<std::string> names;
    for (const Ids& id : ids)
        names.push_back(NameOf(folder, id.get(), SHGDN_NORMAL));
    return names;
}

int ItemCount(LPCITEMIDLIST ids) {
    int count = 0;
    // Each item starts with its size in two bytes, low byte first, counting those two as well. For
    // 04 00 61 62 00 00 the size is 4, the next step reads 0 and stops, and the count is 1. The
    // list must not be null.
    for (auto* at = reinterpret_cast<const unsigned char*>(ids); at[0] | (at[1] << 8);
         at += at[0] | (at[1] << 8))
        ++count;
    return count;
}

} // namespace shelltest
