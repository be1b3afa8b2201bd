// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the file list's tests share: a small disc tree made per test in a temporary folder, a
// recorder in the place of the "Open" action, and a list with a folder tree to hand it records
// (linked to it or not).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/DiscTree.h"
#include "fixtures/LeakCheck.h"
#include "fixtures/ShellCalls.h"
#include "shell/ShellApi.h"
#include "shlview/TFileView.h"
#include "shlview/TFolderView.h"

class QLineEdit;

namespace fvtest {

using shelltest::OpenRecorder;

class FileViewTest : public kvx::fixtures::LeakCheckedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The tree drives the list from here on: every change of its selection shows that folder.
    void Link() { tree->SetFileView(list.get()); }
    // Shows the disc's folder rel in the list through the tree's record of it (selecting it in
    // the tree, which shows it by itself once linked).
    void ShowFolder(const std::string& rel);
    void ShowWindows();

    std::vector<std::string> Captions() const;
    // The texts of sub-item index (0 size, 1 type, 2 date) from the top down.
    std::vector<std::string> Column(int index) const;
    gui::TListItem* Item(const std::string& caption) const;
    QLineEdit* Editor() const;
    // F2 on the item, the text typed over the old one, then end (Return or Escape).
    void TypeNewName(gui::TListItem* item, const std::string& text, Qt::Key end = Qt::Key_Return);
    void DoubleClick(gui::TListItem* item);
    void ClickHeader(int column);
    std::string TreeSelection() const;

    kvx::fixtures::DiscTree disc;
    std::shared_ptr<OpenRecorder> recorder = std::make_shared<OpenRecorder>();
    std::shared_ptr<shell::OpenAction> savedOpen;
    std::unique_ptr<shlview::TFileView> list;
    std::unique_ptr<shlview::TFolderView> tree;
};

} // namespace fvtest
