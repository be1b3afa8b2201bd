// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Places of the shell namespace a program may open its folder tree at, for those that use the
// controls without reaching into the namespace layer themselves.

#include <optional>
#include <string>

namespace shlview {

// The mount point of the first optical disc (or mounted disc image) in the Computer folder's
// order, the order the tree shows its volumes in; none when no such volume is mounted.
std::optional<std::string> FirstOpticalVolume();

// The user's home folder, as the namespace's home item reaches it.
std::string HomeFolder();

} // namespace shlview
