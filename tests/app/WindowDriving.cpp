// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowDriving.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace windowdriving {

QString q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

gui::TTreeNode* childNamed(gui::TTreeNode* parent, const QString& text) {
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (parent->Item(i)->Text() == text)
            return parent->Item(i);
    return nullptr;
}

void clickNode(shlview::TFolderView& tree, gui::TTreeNode* node) {
    tree.scrollToItem(node);
    QApplication::processEvents(); // the view lays its items out late
    // On the node's icon and the start of its name: a deep node's row runs past the view.
    const QRect row = tree.visualItemRect(node);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      QPoint(row.left() + 10, row.center().y()));
}

void pickSubFolder(TForm1& form, const QString& name) {
    form.FolderView1.setFocus();
    QTest::keyClick(&form.FolderView1, Qt::Key_Right);
    gui::TTreeNode* node = childNamed(form.FolderView1.Selected(), name);
    ASSERT_NE(node, nullptr) << name.toStdString();
    clickNode(form.FolderView1, node);
    ASSERT_EQ(form.FolderView1.Selected(), node);
}

std::unique_ptr<TForm1> openWindow(const std::string& executable) {
    auto form = std::make_unique<TForm1>(executable);
    form->show();
    // Keys go to the active window; on a real display without a window manager the window is
    // made active by asking.
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QApplication::processEvents();
    return form;
}

} // namespace windowdriving
