#include "FileViewFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

namespace fvtest {

namespace fs = std::filesystem;

Disc::Disc() : root_(fs::canonical(tree_.root()).string()) {}

void Disc::dir(const std::string& rel) const {
    tree_.folder(rel);
}

void Disc::file(const std::string& rel, std::uint64_t size) const {
    const std::string full = path(rel);
    fs::create_directories(fs::path(full).parent_path());
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << full;
    const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    ASSERT_TRUE(sized) << full;
}

void Disc::link(const std::string& rel, const std::string& target) const {
    tree_.link(rel, target);
}

void Disc::touch(const std::string& rel, int year, int month, int day, int hour, int minute) const {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    const std::time_t when = std::mktime(&parts);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << rel;
}

std::vector<std::string> Disc::listing() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
        paths.push_back(entry.path().string().substr(root_.size()));
    std::sort(paths.begin(), paths.end());
    return paths;
}

void FileViewTest::SetUp() {
    savedOpen = shell::SetOpenAction(recorder);
    liveAtStart = shell::ShellMallocLiveBlocks();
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
    EXPECT_EQ(shell::ShellMallocLiveBlocks(), liveAtStart) << "id lists or records not freed";
    shell::SetOpenAction(savedOpen);
}

void FileViewTest::ShowFolder(const std::string& rel) {
    tree->SelectPath(rel.empty() ? disc.root() : disc.path(rel));
    ASSERT_NE(tree->Selected(), nullptr) << rel;
    if (!tree->FileView())
        list->ShowFolder(shlview::TFolderView::ItemData(tree->Selected()));
}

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return Editor() == nullptr; }));
}

void FileViewTest::DoubleClick(gui::TListItem* item) {
    ASSERT_NE(item, nullptr);
    const QPoint at = list->visualRect(list->indexFromItem(item, 0)).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

void FileViewTest::ClickHeader(int column) {
    QHeaderView* header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

std::string FileViewTest::TreeSelection() const {
    const gui::TTreeNode* node = tree->Selected();
    return node ? node->Text().toStdString() : "(none)";
}

} // namespace fvtest
