// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's language for everything the window shows: its own texts (Qt's translation) and the
// reasons the core and the disc reader give in their own words (their message catalogue), chosen
// once by the interface's rule.

#include <string>

namespace app {

// After the application object exists; programFolder is where the catalogue is looked for from
// (the program's folder, as the core names it). Later calls change nothing.
void UseWindowLanguage(const std::string& programFolder);

} // namespace app
