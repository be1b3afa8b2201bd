#pragma once

// The real shell namespace with a lock of the test's own: folders whose path is in the locked set
// answer EnumObjects with "access denied", as an unreadable folder does. Permissions cannot show
// that to a test running as root, which reads everything.
//
// LockingFolder wraps a real folder and forwards every call; the folders it binds are wrapped in
// turn, so a tree or a list that starts at the wrapped desktop meets the lock wherever it goes.

#include <memory>
#include <set>
#include <string>

#include "shell/ComPtr.h"
#include "shell/ShellFolder.h"

namespace locking {

using Paths = std::shared_ptr<std::set<std::string>>;

// A new wrapper (one reference, for the caller) around inner.
shell::IShellFolder* Wrap(shell::IShellFolder* inner, Paths locked);

// Puts a wrapped desktop in the place of the unit's desktop folder for the life of the guard.
class DesktopGuard {
public:
    DesktopGuard();
    ~DesktopGuard();
    DesktopGuard(const DesktopGuard&) = delete;
    DesktopGuard& operator=(const DesktopGuard&) = delete;

    void Lock(const std::string& path) { locked_->insert(path); }
    void Unlock(const std::string& path) { locked_->erase(path); }

private:
    Paths locked_ = std::make_shared<std::set<std::string>>();
    shell::ComPtr<shell::IShellFolder> wrapped_;
    shell::IShellFolder* saved_ = nullptr;
};

} // namespace locking
