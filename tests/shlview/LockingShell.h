// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real shell namespace with a lock of the test's own: folders whose path is in the locked set
// answer EnumObjects with "access denied", as an unreadable folder does. Permissions cannot show
// that to a test running as root, which reads everything. Items whose path is in the hidden set
// lack the property-sheet attribute, which no real item on disc does.
//
// LockingFolder wraps a real folder and forwards every call; the folders it binds are wrapped in
// turn, so a tree or a list that starts at the wrapped desktop meets the lock wherever it goes.
// On the way it counts the renames asked of any of them.

#include <memory>
#include <set>
#include <string>

#include "shell/ComPtr.h"
#include "shell/ShellFolder.h"

namespace locking {

// What every wrapper of one desktop shares.
struct Shared {
    std::set<std::string> locked; // folder paths whose listing is refused
    std::set<std::string> hidden; // item paths whose attributes lack SFGAO_HASPROPSHEET
    int renamesAsked = 0;         // SetNameOf calls, refused or not
};
using State = std::shared_ptr<Shared>;

// A new wrapper (one reference, for the caller) around inner.
shell::IShellFolder* Wrap(shell::IShellFolder* inner, State state);

// Puts a wrapped desktop in the place of the unit's desktop folder for the life of the guard.
class DesktopGuard {
public:
    DesktopGuard();
    ~DesktopGuard();
    DesktopGuard(const DesktopGuard&) = delete;
    DesktopGuard& operator=(const DesktopGuard&) = delete;

    void Lock(const std::string& path) { state_->locked.insert(path); }
    void Unlock(const std::string& path) { state_->locked.erase(path); }
    void HidePropertySheet(const std::string& path) { state_->hidden.insert(path); }
    int RenamesAsked() const { return state_->renamesAsked; }

private:
    State state_ = std::make_shared<Shared>();
    shell::ComPtr<shell::IShellFolder> wrapped_;
    shell::IShellFolder* saved_ = nullptr;
};

} // namespace locking
