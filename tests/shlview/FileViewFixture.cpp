// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileViewFixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

namespace fvtest {

// The recorder goes in before anything can run "Open". The widgets are made after the base class
// has set up and destroyed before it tears down, so that whatever they hold is released by the
// time its TearDown runs.
void FileViewTest::SetUp() {
    savedOpen = shell::SetOpenAction(recorder);
    LeakCheckedTest::SetUp();
    tree = std::make_unique<shlview::TFolderView>();
    tree->resize(300, 400);
    tree->Loaded();
    list = std::make_unique<shlview::TFileView>();
    list->resize(500, 400);
    list->Loaded();
}

void FileViewTest::TearDown() {
    list.reset();
    tree.reset();
    LeakCheckedTest::TearDown();
    shell::SetOpenAction(savedOpen);
}

// An empty rel means the disc's own folder. A linked tree has already filled the list by the time
// its selection is set, so the list is told directly only when there is no link. The assertion
// leaves this helper, not the calling test.
void FileViewTest::ShowFolder(const std::string& rel) {
    tree->SelectPath(rel.empty() ? disc.base() : disc.path(rel));
    ASSERT_NE(tree->Selected(), nullptr) << rel;
    if (!tree->FileView())
        list->ShowFolder(shlview::TFolderView::ItemData(tree->Selected()));
}

// The list is placed at x = 320, clear of the tree, which is 300 wide. The list gets the focus
// last, so keys go to it.
void FileViewTest::ShowWindows() {
    tree->move(0, 0);
    tree->show();
    list->move(320, 0);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    list->activateWindow();
    list->setFocus();
}

std::vector<std::string> FileViewTest::Captions() const {
    std::vector<std::string> captions;
    for (int i = 0; i < list->Items().Count(); ++i)
        captions.push_back(list->Items()[i]->Caption().toStdString());
    return captions;
}

std::vector<std::string> FileViewTest::Column(int index) const {
    std::vector<std::string> texts;
    for (int i = 0; i < list->Items().Count(); ++i)
        texts.push_back(list->Items()[i]->SubItem(index).toStdString());
    return texts;
}

gui::TListItem* FileViewTest::Item(const std::string& caption) const {
    for (int i = 0; i < list->Items().Count(); ++i)
        if (list->Items()[i]->Caption().toStdString() == caption)
            return list->Items()[i];
    return nullptr;
}

// An editor that is closing can outlive its edit for a while, hidden, until Qt deletes it, so a
// hidden one counts as none.
QLineEdit* FileViewTest::Editor() const {
    QLineEdit* editor = list->viewport()->findChild<QLineEdit*>();
    return editor && editor->isVisible() ? editor : nullptr;
}

void FileViewTest::TypeNewName(gui::TListItem* item, const std::string& text, Qt::Key end) {
    ASSERT_NE(item, nullptr);
    list->SetSelected(item);
    QTest::keyClick(list.get(), Qt::Key_F2);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    if (text.empty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        editor->insert(QString::fromStdString(text)); // as typed, without key-by-key delay
    QTest::keyClick(editor, end);
    // The result of a rename is complete only when the editor has gone. Callers look the item up
    // again by its caption afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Editor() == nullptr; }));
}

void FileViewTest::DoubleClick(gui::TListItem* item) {
    ASSERT_NE(item, nullptr);
    // visualRect is in the viewport's coordinates, so the event has to go to the viewport and not
    // to the list.
    const QPoint at = list->visualRect(list->indexFromItem(item, 0)).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

void FileViewTest::ClickHeader(int column) {
    QHeaderView* header = list->header();
    // Aims at the middle of the section, because a press near its edge would start resizing the
    // column.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

std::string FileViewTest::TreeSelection() const {
    const gui::TTreeNode* node = tree->Selected();
    return node ? node->Text().toStdString() : "(none)";
}

} // namespace fvtest
