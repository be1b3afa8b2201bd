// SPDX-License-Identifier: GPL-3.0-or-later
// Dropping onto the window as from a file manager: a folder or a disc image dropped on the source
// step is selected in the tree; on the target step it is the target (the confirm page follows),
// or refused with the step's own message; several items, a plain file or a web address change
// nothing, and the status bar says why. The drops go to the widget under the point, the tree's
// rows among them, as the platform delivers them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <memory>
#include <string>

#include "Unit1.h"
#include "WindowDriving.h"
#include "core/ConverterState.h"
#include "fixtures/DiscImages.h"
#include "fixtures/DiscTree.h"
#include "fixtures/ModalBoxes.h"

namespace fx = kvx::fixtures;

namespace {

using namespace windowdriving;

QUrl FileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// Drags the items over onto's middle and drops them there, as a file manager does (entering,
// moving, dropping). Whether the drop was taken.
bool Drop(QWidget* onto, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(onto->width() / 2.0, onto->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::NoButton,
                          Qt::NoModifier);
    QApplication::sendEvent(onto, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(onto, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(onto, &drop);
    return drop.isAccepted();
}

class WindowDrop : public ::testing::Test {
protected:
    void SetUp() override {
        kvx::converterState() = kvx::ConverterState{};
        disc.kvx("start/A.KVX");
        disc.kvx("GAME/CG/B.KVX");
        disc.folder("SAVE");
        disc.file("notes.txt", "not a disc");
        disc.file("fake.iso", "not a disc image either");
        disc.folder("images");
        fx::MakeIso(disc.path("GAME"), disc.path("images/GAME.iso"), {"-R", "-J"});
        form = openWindow(disc.path("start/kvxconv"));
    }

    std::string root() const { return disc.root().substr(0, disc.root().size() - 1); }
    QWidget* tree() { return form->FolderView1.viewport(); }
    QString status() { return form->StatusBar1.PanelText(1); }
    void toTargetStep() {
        QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
        ASSERT_EQ(kvx::converterState().WizardStep, 2);
        ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    }

    fx::DiscTree disc;
    std::unique_ptr<TForm1> form;
};

TEST_F(WindowDrop, AFolderOrAnImageDroppedOnTheSourceStepIsSelectedInTheTree) {
    auto& state = kvx::converterState();
    ASSERT_EQ(form->FolderView1.GetSelectedPath(), disc.path("start"));
    for (const std::string& dropped : {disc.path("GAME"), disc.path("images/GAME.iso")}) {
        SCOPED_TRACE(dropped);
        // Onto the tree's rows and onto the page's prompt alike.
        for (QWidget* onto : {tree(), static_cast<QWidget*>(&form->Label1)}) {
            form->FolderView1.SelectPath(disc.path("start"));
            EXPECT_TRUE(Drop(onto, {FileUrl(dropped)}));
            EXPECT_EQ(form->FolderView1.GetSelectedPath(), dropped);
            EXPECT_EQ(state.PickedFolder, dropped + "/");
            EXPECT_EQ(state.WizardStep, 1); // chosen, not yet confirmed
            EXPECT_EQ(status(), QString());
        }
    }
    // OK then searches what was dropped.
    ASSERT_TRUE(Drop(tree(), {FileUrl(disc.path("images/GAME.iso"))}));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(state.SourceFolder, disc.path("images/GAME.iso") + "/");
    EXPECT_EQ(state.ImageCount, 1);
}

TEST_F(WindowDrop, AFolderDroppedOnTheTargetStepIsTheTarget) {
    toTargetStep();
    EXPECT_TRUE(Drop(tree(), {FileUrl(disc.path("SAVE"))}));
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(kvx::converterState().TargetFolder, disc.path("SAVE") + "/");
    EXPECT_EQ(form->Label6.text(), q(disc.path("SAVE") + "/"));
    // The confirm page takes no drop.
    EXPECT_FALSE(Drop(&form->Panel1, {FileUrl(disc.path("GAME"))}));
    EXPECT_EQ(kvx::converterState().TargetFolder, disc.path("SAVE") + "/");
}

TEST_F(WindowDrop, AnImageDroppedOnTheTargetStepIsRefusedWithTheStepsMessage) {
    toTargetStep();
    ModalBoxes boxes;
    EXPECT_TRUE(Drop(tree(), {FileUrl(disc.path("images/GAME.iso"))}));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(
        boxes.boxes()[0].text,
        QStringLiteral("選択された「GAME.iso」はディスク イメージです。ディスク イメージは"
                       "読み取り専用のため、保存先に指定できません。\nディスク上のフォルダーを"
                       "選択してください。"));
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(kvx::converterState().WizardStep, 2);
}

TEST_F(WindowDrop, WhatCannotBeUsedChangesNothingAndTheStatusBarSaysWhy) {
    const struct {
        const char* label;
        QList<QUrl> urls;
        QString says;
    } cases[] = {
        {"several",
         {FileUrl(disc.path("GAME")), FileUrl(disc.path("SAVE"))},
         QStringLiteral("複数の項目がドロップされました。フォルダーかディスク イメージを 1 つだけ"
                        "ドロップしてください。")},
        {"a plain file",
         {FileUrl(disc.path("notes.txt"))},
         QStringLiteral("ドロップされた「%1」はフォルダーでもディスク イメージでもありません")
             .arg(q(disc.path("notes.txt")))},
        {"a file named like an image",
         {FileUrl(disc.path("fake.iso"))},
         QStringLiteral("ドロップされた「%1」はフォルダーでもディスク イメージでもありません")
             .arg(q(disc.path("fake.iso")))},
        {"a web address",
         {QUrl(QStringLiteral("https://example.invalid/GAME.iso"))},
         QStringLiteral("ドロップされた項目はこのコンピューター上のフォルダーではありません。")},
        {"a folder that is gone",
         {FileUrl(disc.path("GONE"))},
         QStringLiteral("ドロップされた「%1」が見つかりません。").arg(q(disc.path("GONE")))},
    };
    for (const bool targetStep : {false, true}) {
        if (targetStep)
            toTargetStep();
        const std::string selected = form->FolderView1.GetSelectedPath();
        const std::string picked = kvx::converterState().PickedFolder;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (targetStep ? " on the target step" : ""));
            ModalBoxes boxes;
            EXPECT_TRUE(Drop(tree(), c.urls));
            EXPECT_TRUE(status().startsWith(c.says)) << status().toStdString();
            EXPECT_EQ(form->FolderView1.GetSelectedPath(), selected);
            EXPECT_EQ(kvx::converterState().PickedFolder, picked);
            EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
            EXPECT_TRUE(boxes.boxes().empty());
        }
    }
}

} // namespace
