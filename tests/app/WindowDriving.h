// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window suites' hands on the main window: opening it as a person meets it, finding the
// folders of its tree and clicking them, and the texts it shows compared with paths.

#include <QString>

#include <memory>
#include <string>

#include "Unit1.h"

namespace windowdriving {

// Bytes of a path or name (UTF-8) as the window shows them.
QString q(const std::string& utf8);

// The child of parent with this text; null when there is none, or no parent.
gui::TTreeNode* childNamed(gui::TTreeNode* parent, const QString& text);

// Clicks the node's row in the tree as a person does, scrolled into view first.
void clickNode(shlview::TFolderView& tree, gui::TTreeNode* node);

// Opens the selected folder with the Right key and clicks its sub-folder of this name.
void pickSubFolder(TForm1& form, const QString& name);

// The window of the program at executable, shown and active (keys go to it), its first events
// handled.
std::unique_ptr<TForm1> openWindow(const std::string& executable);

} // namespace windowdriving
