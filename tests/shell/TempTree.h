#pragma once

// A small tree made per test in a temporary folder, and the helpers the shell suite shares.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/DiscTree.h"
#include "shell/ComPtr.h"
#include "shell/ShellApi.h"
#include "shell/Volumes.h"

namespace shelltest {

// The fixture library's disc tree, seen with a root without a trailing "/" as the shell gives
// paths back. Names are raw bytes, so names that are not UTF-8 work too.
class TempTree {
public:
    TempTree();
    const std::string& root() const { return root_; }
    // rel is relative to the root; parents are made as needed. Names are raw bytes.
    std::string path(const std::string& rel) const;
    void dir(const std::string& rel) const;
    void file(const std::string& rel, const std::string& content = {}) const;
    void link(const std::string& rel, const std::string& target) const;
    // Every path below the root with its kind and content: compared before and after an
    // operation that must change nothing.
    std::map<std::string, std::string> snapshot() const;

private:
    mutable kvx::fixtures::DiscTree tree_;
    std::string root_;
};

// Points HOME and XDG_DESKTOP_DIR at folders of a test's own (an empty desktop means none), and
// gives the previous values back at the end.
class RootsGuard {
public:
    RootsGuard(const std::string& home, const std::string& desktop);
    ~RootsGuard();
    RootsGuard(const RootsGuard&) = delete;
    RootsGuard& operator=(const RootsGuard&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Puts a volume list in place of the mounted volumes for the life of the guard.
class VolumesGuard {
public:
    explicit VolumesGuard(std::vector<shell::VolumeInfo> volumes);
    ~VolumesGuard();
    VolumesGuard(const VolumesGuard&) = delete;
    VolumesGuard& operator=(const VolumesGuard&) = delete;

private:
    shell::VolumeSource previous_;
};

// An id list owned by the test, given back to the task allocator.
struct TaskFree {
    void operator()(void* block) const;
};
using Ids = std::unique_ptr<shell::ITEMIDLIST, TaskFree>;

// A new empty list (the desktop's).
Ids EmptyList();
shell::ComPtr<shell::IShellFolder> Desktop();
// The absolute id list of a path, through the desktop; null when it does not parse.
Ids Parse(const std::string& path, shell::HRESULT* result = nullptr);
shell::ComPtr<shell::IShellFolder> Bind(shell::IShellFolder* parent, shell::LPCITEMIDLIST ids);
shell::ComPtr<shell::IShellFolder> BindPath(const std::string& path);
// Every child id of a folder under the flags, in listing order.
std::vector<Ids> Enumerate(shell::IShellFolder* folder, shell::DWORD flags);
// A name as GetDisplayNameOf gives it, whichever STRRET kind it came in; kind gets that kind.
std::string NameOf(shell::IShellFolder* folder, shell::LPCITEMIDLIST id, shell::DWORD flags,
                   shell::UINT* kind = nullptr);
// The normal names of a folder's children under the flags, sorted by CompareIDs.
std::vector<std::string> SortedNames(shell::IShellFolder* folder, shell::DWORD flags);
// Number of items in a list.
int ItemCount(shell::LPCITEMIDLIST ids);

// Checks at the end of each test that every task-allocator block it took was given back.
class LeakCheckedTest : public testing::Test {
protected:
    void SetUp() override { liveAtStart_ = shell::ShellMallocLiveBlocks(); }
    void TearDown() override { EXPECT_EQ(shell::ShellMallocLiveBlocks(), liveAtStart_); }

private:
    std::size_t liveAtStart_ = 0;
};

} // namespace shelltest
