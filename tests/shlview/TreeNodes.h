// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folder tree's nodes as the tree suites name them: by the text they show.

#include <string>
#include <vector>

#include "gui/TreeView.h"

namespace tree_nodes {

// The node's text, or "(none)" for no node.
inline std::string NameOf(const gui::TTreeNode* node) {
    return node ? node->Text().toStdString() : "(none)";
}

inline std::vector<std::string> ChildNames(const gui::TTreeNode* node) {
    std::vector<std::string> names;
    for (int i = 0; node && i < node->Count(); ++i)
        names.push_back(NameOf(node->Item(i)));
    return names;
}

// The child showing name, or none.
inline gui::TTreeNode* ChildNamed(const gui::TTreeNode* node, const std::string& name) {
    for (int i = 0; node && i < node->Count(); ++i)
        if (NameOf(node->Item(i)) == name)
            return node->Item(i);
    return nullptr;
}

} // namespace tree_nodes
