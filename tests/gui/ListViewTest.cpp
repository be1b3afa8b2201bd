// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI layer's list base, driven through real key presses and clicks, offscreen.

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/ListView.h"

namespace {

using gui::TListItem;

// Drives a list control whose overridden hooks and event handlers write to one shared record,
// `calls`, so a test can compare the order in which both ran. The fixture builds three columns and
// the rows alpha, beta and gamma, shows the window, then empties that record, so what a test finds
// there stems from its own steps. Results are read back in three ways: from the list's and items'
// own getters, from the model the view draws from, and from pixels. The row pointers refer to
// items that live in the list, so they dangle once the item is deleted, the items are cleared or
// the list is reset.
std::string NameOf(const TListItem* item) {
    return item ? item->Caption().toStdString() : "(none)";
}

// A list that records what its hooks see, in the order they are called.
class RecordingList : public gui::TCustomListView {
public:
    // Events get names that differ from those of the hooks below ("OnDblClick" against
    // "DoubleClicked"), so one vector of strings shows which of the two came first.
    RecordingList() {
        OnChange = [this](QObject* sender, TListItem* item) {
            EXPECT_EQ(sender, this);
            calls.push_back("OnChange " + NameOf(item));
        };
        OnDblClick = [this](QObject*) { calls.push_back("OnDblClick"); };
        OnColumnClick = [this](QObject*, int column) {
            calls.push_back("OnColumnClick " + std::to_string(column));
        };
        // Insertions land in the same record, so a test that adds rows and then compares `calls`
        // has to clear it after adding.
        OnInsert = [this](QObject*, TListItem*) { calls.push_back("OnInsert"); };
    }
    // The items have to go while this class still exists: once the base's destructor runs, a
    // virtual call no longer reaches the ItemDeleted below, and deletions at the end of the list's
    // life would go uncounted.
    ~RecordingList() override { DestroyItems(); }

    // The item joins the list before it has any text; the caption and the sub-items then follow as
    // two separate changes.
    TListItem* Add(const char* caption, QStringList subItems = {}) {
        TListItem* item = Items().Add();
        item->SetCaption(caption);
        item->SetSubItems(subItems);
        return item;
    }
    // Captions by index, so the result is the list's present order; the sorting tests rely on
    // that.
    std::vector<std::string> Captions() const {
        std::vector<std::string> names;
        for (int i = 0; i < Items().Count(); ++i)
            names.push_back(NameOf(Items()[i]));
        return names;
    }

    std::vector<std::string> calls;
    // No value stands for a null text, which keeps a cancelled edit apart from one that handed in
    // an empty string.
    std::vector<std::optional<QString>> edits;
    // Addresses to compare, not to dereference: the object is on its way out when it is recorded
    // and gone when a test looks.
    std::vector<QObject*> removed;
    // What ItemDeleted saw: the item's caption, its place, and the count of items then.
    struct Deletion {
        // Copied, because the item no longer exists when a test reads the record.
        std::string caption;
        int index;
        int count;
    };
    std::vector<Deletion> deleted;
    // The counter belongs to the test, since the list's own members are gone by the time it is
    // read. Null means that nobody is counting.
    int* deletedAfterDestruction = nullptr;

protected:
    // Recorded before the base is called, so an event the base raises comes after it in `calls`.
    // ColumnClicked keeps the same order.
    void DoubleClicked() override {
        calls.push_back("DoubleClicked " + NameOf(Selected()));
        gui::TCustomListView::DoubleClicked();
    }
    void ColumnClicked(int column) override {
        calls.push_back("ColumnClicked " + std::to_string(column));
        gui::TCustomListView::ColumnClicked(column);
    }
    void LabelEdited(TListItem* item, const QString* text) override {
        edits.push_back(text ? std::optional<QString>(*text) : std::nullopt);
        gui::TCustomListView::LabelEdited(item, text);
    }
    // Other operations than a removal go to the base unrecorded.
    void ComponentRemoved(QObject* component, gui::TOperation operation) override {
        if (operation == gui::opRemove)
            removed.push_back(component);
        gui::TCustomListView::ComponentRemoved(component, operation);
    }
    // Has two paths. While the list is being destroyed it just counts, leaving the items and the
    // other records alone; otherwise it first reads every item, then notes the place and count
    // before handing over to the base.
    void ItemDeleted(TListItem* item) override {
        if (Destroying()) {
            if (deletedAfterDestruction)
                ++*deletedAfterDestruction;
        } else {
            // Every item still reachable must be a live one: touch them all.
            for (int i = 0; i < Items().Count(); ++i)
                (void)Items()[i]->Caption();
            deleted.push_back({NameOf(item), item->Index(), Items().Count()});
        }
        gui::TCustomListView::ItemDeleted(item);
    }
};

// One flat colour, so a single pixel is enough to tell which image was drawn.
QIcon Solid(QColor colour, int size = 16) {
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

class ListViewTest : public ::testing::Test {
protected:
    // Columns and rows are in place before the window is shown, and the window is exposed before
    // any test takes coordinates from it. A failed assertion here keeps the test's body from
    // running.
    void SetUp() override {
        list = std::make_unique<RecordingList>();
        list->resize(400, 300);
        for (const char* caption : {"name", "size", "type"})
            list->Columns().Add()->SetCaption(caption);
        alpha = list->Add("alpha", {"1", "text"});
        beta = list->Add("beta", {"22", "image"});
        gamma = list->Add("gamma", {"333", "text"});
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        list->activateWindow();
        list->setFocus();
        // Drops what building the rows recorded, such as the three insertions.
        list->calls.clear();
    }

    // The point is in the viewport's coordinates, so clicks must go to list->viewport(), not to
    // the list. The column has to be shown, as a hidden one has no rectangle to take the centre
    // of.
    QPoint CellOf(TListItem* item, int column) const {
        return list->visualRect(list->indexFromItem(item, column)).center();
    }
    QPoint HeaderOf(int column) const {
        // Ten pixels in from the section's left edge, because a press right at the border between
        // two sections starts a resize instead of a click.
        return QPoint(list->header()->sectionViewportPosition(column) + 10,
                      list->header()->height() / 2);
    }
    // Null while nothing is being edited: a view opens its editor as a child of its viewport.
    QLineEdit* Editor() const { return list->viewport()->findChild<QLineEdit*>(); }
    // Where the dark pixels of a cell's text begin and end, in viewport coordinates.
    std::pair<int, int> InkOf(TListItem* item, int column) const {
        const QRect cell = list->visualRect(list->indexFromItem(item, column));
        const QImage shot = list->viewport()->grab().toImage();
        int first = -1, last = -1;
        // Goes through the cell one pixel column at a time and leaves a column at its first dark
        // pixel, so `first` keeps the leftmost column with ink and `last` ends as the rightmost.
        // Pixels of grey 128 or lighter, such as faint edges of letters, do not count.
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                if (qGray(shot.pixel(x, y)) < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        // Gives the free space on either side of the text: in a cell from x = 120 to 209 with ink
        // from 180 to 205 the result is {60, 4}. Without any ink `first` is still -1 and the left
        // value comes out negative.
        return {first - cell.left(), cell.right() - last};
    }

    // Held by pointer so that a test can destroy the list midway and look at what happens then.
    std::unique_ptr<RecordingList> list;
    TListItem* alpha = nullptr;
    TListItem* beta = nullptr;
    TListItem* gamma = nullptr;
};

TEST_F(ListViewTest, ColumnsShowTheirCaptionsWidthsAndAlignments) {
    list->Columns()[0]->SetWidth(120);
    list->Columns()[1]->SetWidth(90);
    list->Columns()[1]->SetAlignment(gui::taRightJustify);
    list->Columns()[2]->SetWidth(100);
    list->Columns()[2]->SetAlignment(gui::taCenter);
    // Lets pending layout and painting happen before sizes and pixels are read.
    QApplication::processEvents();

    ASSERT_EQ(list->Columns().Count(), 3);
    EXPECT_FALSE(list->isHeaderHidden());
    QAbstractItemModel* model = list->model();
    const int widths[] = {120, 90, 100};
    const char* captions[] = {"name", "size", "type"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model->headerData(i, Qt::Horizontal).toString(), captions[i]);
        // The header's section and the column object must agree, as either can be asked for the
        // width.
        EXPECT_EQ(list->header()->sectionSize(i), widths[i]) << i;
        EXPECT_EQ(list->Columns()[i]->Width(), widths[i]) << i;
    }
    // The role also carries vertical alignment, so the mask leaves just the horizontal part to
    // compare.
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignRight);

    // What a user sees in the cells: the size hugs the right edge, the type sits in the middle,
    // the name starts at the left.
    const auto [nameLeft, nameRight] = InkOf(gamma, 0);
    const auto [sizeLeft, sizeRight] = InkOf(gamma, 1);
    const auto [typeLeft, typeRight] = InkOf(gamma, 2);
    // A negative left value is how InkOf tells that it found no dark pixel; the comparisons below
    // would mean nothing then.
    ASSERT_GE(sizeLeft, 0) << "no text drawn";
    EXPECT_LT(nameLeft, nameRight);
    EXPECT_LT(sizeRight, 10);
    // The three digits of "333" are narrow in a column 90 wide: with under 10 pixels free on the
    // right, more than 40 must be free on the left.
    EXPECT_GT(sizeLeft, 40);
    // A few pixels of difference are allowed, as rounding and the shapes of the letters keep the
    // ink from being centred exactly.
    EXPECT_LE(std::abs(typeLeft - typeRight), 4);
    // An index past the last column gives null.
    EXPECT_EQ(list->Columns()[5], nullptr);
}

TEST_F(ListViewTest, ItemsCarryTheirTextsImageOverlayAndData) {
    int data = 0;
    beta->SetData(&data);
    // beta has two sub-items, so setting number 3 also creates number 2, as an empty text.
    beta->SetSubItem(3, "far");
    EXPECT_EQ(beta->SubItems(), (QStringList{"22", "image", "", "far"}));
    // Column 0 holds the caption, so sub-item n is the text of column n + 1.
    EXPECT_EQ(beta->text(1), "22");
    EXPECT_EQ(beta->text(2), "image");
    EXPECT_EQ(beta->SubItem(7), "");
    EXPECT_EQ(beta->Data(), &data);
    // A point in a further column finds the item just as one on its caption would.
    EXPECT_EQ(list->ItemAt(CellOf(beta, 2)), beta);

    list->SetSmallImages([](int index) { return Solid(index == 1 ? Qt::red : Qt::blue); });
    // An overlay index other than 1 yields a null icon here, which is how index 0 comes to mean no
    // overlay below.
    list->SetOverlayImages([](int index) { return index == 1 ? Solid(Qt::green) : QIcon(); });
    alpha->SetImageIndex(1);
    beta->SetImageIndex(1);
    beta->SetOverlayIndex(1);
    const QImage plain = alpha->icon(0).pixmap(16).toImage();
    const QImage overlaid = beta->icon(0).pixmap(16).toImage();
    // In an icon of 16 by 16 the point (12, 3) is at the upper right and (3, 12) at the lower
    // left. Checking both shows that the overlay covers its corner and leaves the rest of the
    // image as it was.
    EXPECT_EQ(plain.pixelColor(12, 3), QColor(Qt::red));
    EXPECT_EQ(plain.pixelColor(3, 12), QColor(Qt::red));
    EXPECT_EQ(overlaid.pixelColor(12, 3), QColor(Qt::red));
    EXPECT_EQ(overlaid.pixelColor(3, 12), QColor(Qt::green)) << "the overlay sits lower left";
    beta->SetOverlayIndex(0);
    EXPECT_EQ(beta->icon(0).pixmap(16).toImage().pixelColor(3, 12), QColor(Qt::red));
    EXPECT_TRUE(gamma->icon(0).isNull()) << "no image index, no icon";
}

TEST_F(ListViewTest, ViewStylesShowCaptionsAloneOutsideTheReportAndKeepTheColumns) {
    // The two image sets differ in colour as well as in size, so a style that takes its icons from
    // the wrong set shows up in either check.
    list->SetLargeImages([](int) { return Solid(Qt::blue, 32); }, 32);
    list->SetSmallImages([](int) { return Solid(Qt::red); }, 16);
    alpha->SetImageIndex(0);
    list->Columns()[1]->SetWidth(70);
    list->header()->resizeSection(2, 85); // as a user drags it

    struct Case {
        gui::TViewStyle style;
        bool columnsShown;
        int iconSize;
        QColor icon;
    };
    // The report comes last, so the loop ends with the columns shown again and their widths can be
    // compared with those set before.
    const Case cases[] = {{gui::vsList, false, 16, Qt::red},
                          {gui::vsIcon, false, 32, Qt::blue},
                          {gui::vsSmallIcon, false, 16, Qt::red},
                          {gui::vsReport, true, 16, Qt::red}};
    for (const Case& c : cases) {
        list->SetViewStyle(c.style);
        EXPECT_EQ(list->ViewStyle(), c.style);
        EXPECT_EQ(list->isHeaderHidden(), !c.columnsShown) << c.style;
        EXPECT_EQ(list->isColumnHidden(1), !c.columnsShown) << c.style;
        EXPECT_EQ(list->iconSize(), QSize(c.iconSize, c.iconSize)) << c.style;
        // The point (4, 4) lies inside the small icon and the large one alike.
        EXPECT_EQ(alpha->icon(0).pixmap(c.iconSize).toImage().pixelColor(4, 4), c.icon) << c.style;
        EXPECT_EQ(list->Items().Count(), 3) << c.style;
    }
    // Hiding the columns for three styles in a row must not lose a width, whether it was set
    // through the column (70) or on the header (85).
    EXPECT_EQ(list->header()->sectionSize(1), 70);
    EXPECT_EQ(list->header()->sectionSize(2), 85);
    EXPECT_EQ(list->Columns()[2]->Width(), 85);
    EXPECT_EQ(beta->SubItem(0), "22");

    // Within an update of the items the style is the list's at once, and the view shows the
    // last one set when the update ends, the columns as they were.
    const Case* const report = &cases[3];
    // The three rounds end in the list, the icon and the report style, each after passing through
    // the list style within the update. The report has to stay last here too, for the widths
    // checked after the loop.
    for (const Case* last : {&cases[0], &cases[1], report}) {
        list->Items().BeginUpdate();
        list->SetViewStyle(gui::vsList);
        // Just the getter is asked here, as the view may lag behind until the update ends.
        EXPECT_EQ(list->ViewStyle(), gui::vsList);
        list->SetViewStyle(last->style);
        EXPECT_EQ(list->ViewStyle(), last->style);
        list->Items().EndUpdate();
        EXPECT_EQ(list->isHeaderHidden(), !last->columnsShown) << last->style;
        EXPECT_EQ(list->isColumnHidden(1), !last->columnsShown) << last->style;
        EXPECT_EQ(list->iconSize(), QSize(last->iconSize, last->iconSize)) << last->style;
        EXPECT_EQ(alpha->icon(0).pixmap(last->iconSize).toImage().pixelColor(4, 4), last->icon)
            << last->style;
    }
    EXPECT_EQ(list->header()->sectionSize(1), 70);
    EXPECT_EQ(list->header()->sectionSize(2), 85);
}

TEST_F(ListViewTest, EveryDeletionPassesThroughItemDeleted) {
    list->Add("delta");
    list->Add("epsilon");
    beta->Delete();
    // Must hold before the record is indexed, hence an assertion that stops the test.
    ASSERT_EQ(list->deleted.size(), 1u);
    EXPECT_EQ(list->deleted[0].caption, "beta");
    EXPECT_EQ(list->deleted[0].index, 1) << "reported while still in the list";

    list->deleted.clear();
    list->Items().Clear();
    // Five rows less beta: alpha, gamma, delta and epsilon.
    ASSERT_EQ(list->deleted.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Clearing reports from the last item to the first: the first report is epsilon at index
        // 3, the last is alpha at 0. No index shifts in between, because the count stays 4
        // throughout.
        EXPECT_EQ(list->deleted[i].index, 3 - i) << list->deleted[i].caption;
        EXPECT_EQ(list->deleted[i].count, 4) << "the whole list is still there";
    }
    EXPECT_EQ(list->Items().Count(), 0);

    list->Add("last");
    list->Add("very last");
    int afterDestruction = 0;
    list->deletedAfterDestruction = &afterDestruction;
    // The list's own hook still runs for both items while the list is destroyed, but the event
    // must not reach a handler by then.
    list->OnDeletion = [](QObject*, TListItem*) { ADD_FAILURE() << "no events while going"; };
    list.reset();
    EXPECT_EQ(afterDestruction, 2);
}

// Six steps leave five records, since selecting beta a second time changes nothing. The click in
// gamma's second column selects the whole row, Up goes back to beta, and deleting beta passes the
// selection to gamma.
TEST_F(ListViewTest, OnChangeFiresOncePerChangeOfSelectedItem) {
    list->SetSelected(beta);
    list->SetSelected(beta);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellOf(gamma, 1));
    QTest::keyClick(list.get(), Qt::Key_Up);
    beta->Delete(); // the item that takes over the selection is reported
    list->SetSelected(nullptr);
    EXPECT_EQ(list->calls,
              (std::vector<std::string>{"OnChange beta", "OnChange gamma", "OnChange beta",
                                        "OnChange gamma", "OnChange (none)"}));
    EXPECT_EQ(list->Selected(), nullptr);
}

TEST_F(ListViewTest, DoubleClickReachesTheHookThenOnDblClick) {
    list->SetReadOnly(true);
    // The press that starts the double click selects the row first, so OnChange comes before the
    // hook, and the hook already finds beta selected.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellOf(beta, 2));
    EXPECT_EQ(list->calls,
              (std::vector<std::string>{"OnChange beta", "DoubleClicked beta", "OnDblClick"}));

    list->calls.clear();
    // A point 40 pixels below the last row, where no item is.
    const QPoint below(20, list->visualItemRect(gamma).bottom() + 40);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(list->calls,
              (std::vector<std::string>{"OnChange (none)", "DoubleClicked (none)", "OnDblClick"}))
        << "beside the items nothing stays selected";
}

TEST_F(ListViewTest, ADoubleClickOnAnEditableListOpensNoEditor) {
    // Selects alpha first, because a click on a label already selected is the one that can open an
    // editor. The double click that follows starts out as just such a click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellOf(alpha, 0));
    // Lets the double click interval run out, so this click and the next are not taken together.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellOf(alpha, 0));
    // An edit put off until a double click can be ruled out would have begun by now; checking at
    // once would miss it.
    QTest::qWait(QApplication::doubleClickInterval() * 2 + 100);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_TRUE(list->edits.empty());
}

TEST_F(ListViewTest, HeaderClicksReachColumnClickedThenOnColumnClick) {
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, HeaderOf(2));
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, HeaderOf(0));
    EXPECT_EQ(list->calls, (std::vector<std::string>{"ColumnClicked 2", "OnColumnClick 2",
                                                     "ColumnClicked 0", "OnColumnClick 0"}));
    EXPECT_EQ(list->Captions(), (std::vector<std::string>{"alpha", "beta", "gamma"}))
        << "the base sorts nothing by itself";

    list->calls.clear();
    // Switches off the hook as well as the event: the click on column 1 leaves no record of
    // either.
    list->SetColumnClick(false);
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, HeaderOf(1));
    EXPECT_TRUE(list->calls.empty());
}

TEST_F(ListViewTest, CustomSortIsStableAndKeepsTheSelection) {
    list->Add("delta", {"22", "text"});
    list->SetSelected(gamma);
    // Adding delta and selecting gamma both leave records, which would hide whether the sort
    // itself reports a change.
    list->calls.clear();
    // By the type text, then nothing: equal ones keep their order.
    list->CustomSort([](const TListItem* first, const TListItem* second) {
        // The keys are "text" for alpha, gamma and delta and "image" for beta. So beta moves to
        // the front and the other three, which compare as 0, stay in the order they had.
        return QString::compare(first->SubItem(1), second->SubItem(1));
    });
    EXPECT_EQ(list->Captions(), (std::vector<std::string>{"beta", "alpha", "gamma", "delta"}));
    EXPECT_EQ(list->Selected(), gamma);
    // The current item is kept as well as the selected one, so moving on with the keys starts from
    // the same row.
    EXPECT_EQ(list->currentItem(), gamma);
    EXPECT_TRUE(list->calls.empty()) << "the selection did not change";
}

TEST_F(ListViewTest, SortingByTextKeepsCaptionsInOrderAndWaitsForTheEndOfAnUpdate) {
    list->SetSortType(gui::stText);
    // With the sort type set, a changed caption moves its row at once, without a call to sort.
    alpha->SetCaption("zulu");
    EXPECT_EQ(list->Captions(), (std::vector<std::string>{"beta", "gamma", "zulu"}));
    // The caption set with the sub-items, in one step, sorts the same.
    gamma->SetTexts("alpha", {"4", "text"});
    EXPECT_EQ(list->Captions(), (std::vector<std::string>{"alpha", "beta", "zulu"}));
    gamma->SetTexts("gamma", {"333", "text"});
    EXPECT_EQ(list->Captions(), (std::vector<std::string>{"beta", "gamma", "zulu"}));

    list->Items().BeginUpdate();
    list->Add("echo");
    list->Add("alpha");
    // The new rows stay at the end in the order they were added: beta, gamma, zulu, echo, alpha.
    EXPECT_EQ(list->Captions().back(), "alpha") << "not while the update lasts";
    list->Items().EndUpdate();
    EXPECT_EQ(list->Captions(),
              (std::vector<std::string>{"alpha", "beta", "echo", "gamma", "zulu"}));

    // The handler gives its answer through the reference. Turning the sign round reverses the
    // order, so a sort that took no notice of it would leave "alpha" in front.
    list->OnCompare = [](QObject*, TListItem* first, TListItem* second, int& compare) {
        compare = -QString::compare(first->Caption(), second->Caption());
    };
    list->AlphaSort();
    EXPECT_EQ(list->Captions().front(), "zulu");
}

// What the view shows of an item, through the model it reads: each column's display and edit
// texts, none beyond the item's texts.
QStringList ModelTexts(const gui::TCustomListView& list, const TListItem* item) {
    // Yields one text for each of the model's columns, so a sub-item beyond them is missing here
    // though the item still has it, and a column without a sub-item gives an empty text.
    QStringList texts;
    const QAbstractItemModel* model = list.model();
    const int row = item->Index();
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex index = model->index(row, column);
        const QString shown = model->data(index, Qt::DisplayRole).toString();
        // An editor takes its text from the edit role, so it has to match what is displayed.
        EXPECT_EQ(model->data(index, Qt::EditRole).toString(), shown) << column;
        texts.append(shown);
    }
    return texts;
}

// Whether one of the dataChanged signals the spy caught covers the cell.
bool Told(const QSignalSpy& spy, int row, int column) {
    // A signal names the first and last cell of a block. One from (1, 0) to (1, 2) thus covers row
    // 1, column 2, and a signal for a whole row passes for each of its columns. With no signal
    // caught the answer is false.
    for (const QList<QVariant>& signal : spy) {
        const auto first = signal[0].value<QModelIndex>();
        const auto last = signal[1].value<QModelIndex>();
        if (first.row() <= row && row <= last.row() && first.column() <= column &&
            column <= last.column())
            return true;
    }
    return false;
}

TEST_F(ListViewTest, EveryChangeOfATextReachesTheViewForItsColumnAndThatItemAlone) {
    // Rows with the same texts as beta, then beta's set again: the rows showing "image" often
    // enough keep it as one shared copy. A change of beta's leaves the others alone.
    TListItem* twin = list->Add("beta", {"22", "image"});
    TListItem* sharing = list->Add("beta", {"22", "image"});
    beta->SetSubItems({});
    beta->SetSubItems({"22", "image"});
    // Taken before the steps, as what the other rows must go on showing after each of them.
    const QStringList alphaShown = ModelTexts(*list, alpha);
    const QStringList twinShown = ModelTexts(*list, twin);
    ASSERT_EQ(ModelTexts(*list, sharing), twinShown);
    struct Step {
        const char* name;
        std::function<void()> change;
        int column; // the one the view must be told of; -1 for one beyond the list's columns
        QStringList shown;
        QStringList subItems;
    };
    // The steps build on one another, so a step moved or added changes what the later ones must
    // expect. After {"4", "again"} becomes {"5", "again"}, setting sub-item 3 gives {"5", "again",
    // "", "far"}.
    const Step steps[] = {
        {"caption",
         [&] { beta->SetCaption("bravo"); },
         0,
         {"bravo", "22", "image"},
         {"22", "image"}},
        {"one sub-item",
         [&] { beta->SetSubItem(1, "picture"); },
         2,
         {"bravo", "22", "picture"},
         {"22", "picture"}},
        {"fewer sub-items", [&] { beta->SetSubItems({"4"}); }, 2, {"bravo", "4", ""}, {"4"}},
        {"one more",
         [&] { beta->AddSubItem("again"); },
         2,
         {"bravo", "4", "again"},
         {"4", "again"}},
        {"the base's own setter",
         [&] { beta->setText(1, "5"); },
         1,
         {"bravo", "5", "again"},
         {"5", "again"}},
        {"a sub-item without a column",
         [&] { beta->SetSubItem(3, "far"); },
         -1,
         {"bravo", "5", "again"},
         {"5", "again", "", "far"}},
        {"a caption set to what it is",
         [&] { beta->SetCaption("bravo"); },
         -1,
         {"bravo", "5", "again"},
         {"5", "again", "", "far"}},
        {"a sub-item no row can have",
         [&] { beta->SetSubItem(std::numeric_limits<int>::max(), "x"); },
         -1,
         {"bravo", "5", "again"},
         {"5", "again", "", "far"}},
    };
    for (const Step& step : steps) {
        // A new spy for each step, so a signal from an earlier change cannot satisfy this one.
        QSignalSpy spy(list->model(), &QAbstractItemModel::dataChanged);
        step.change();
        EXPECT_EQ(ModelTexts(*list, beta), step.shown) << step.name;
        EXPECT_EQ(beta->Caption(), step.shown[0]) << step.name;
        EXPECT_EQ(beta->SubItems(), step.subItems) << step.name;
        // For -1 nothing is asked of the signals, neither that one came nor that none did.
        if (step.column >= 0) {
            EXPECT_TRUE(Told(spy, beta->Index(), step.column)) << step.name;
        }
        EXPECT_EQ(ModelTexts(*list, alpha), alphaShown) << step.name;
        EXPECT_EQ(ModelTexts(*list, twin), twinShown) << step.name;
        EXPECT_EQ(ModelTexts(*list, sharing), twinShown) << step.name;
    }
    EXPECT_EQ(beta->text(4), "far") << "kept all the same";
    EXPECT_EQ(beta->SubItem(3), "far");
    // The column would be the index plus one, which an int cannot hold for its largest value; the
    // answer must still be an empty text.
    EXPECT_EQ(beta->SubItem(std::numeric_limits<int>::max()), "");

    // An edit by the user: the editor starts from the caption; what is typed is what the view
    // shows next.
    ASSERT_TRUE(beta->EditCaption());
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "bravo");
    // Typing then replaces the caption instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "typed");
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit may be handed in only after the key press has been dealt with, so the test waits
    // for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->edits.empty(); }));
    EXPECT_EQ(ModelTexts(*list, beta), (QStringList{"typed", "5", "again"}));
    EXPECT_EQ(ModelTexts(*list, twin), twinShown);
    EXPECT_EQ(ModelTexts(*list, sharing), twinShown);
}

TEST_F(ListViewTest, TheCaptionAndTheSubItemsSetAtOnceReachTheViewTogether) {
    struct Step {
        const char* name;
        QString caption;
        QStringList subItems;
        QStringList shown;
    };
    // These steps also run one after another on beta. The last leaves it with the caption "beta"
    // and no sub-items, the very state that is set again after the loop.
    const Step steps[] = {
        {"both", "bravo", {"6"}, {"bravo", "6", ""}},
        {"the sub-items, the caption as it is",
         "bravo",
         {"6", "picture"},
         {"bravo", "6", "picture"}},
        {"beyond the columns", "b", {"7", "x", "far"}, {"b", "7", "x"}},
        {"none", "beta", {}, {"beta", "", ""}},
    };
    for (const Step& step : steps) {
        QSignalSpy spy(list->model(), &QAbstractItemModel::dataChanged);
        beta->SetTexts(step.caption, step.subItems);
        EXPECT_EQ(ModelTexts(*list, beta), step.shown) << step.name;
        EXPECT_EQ(beta->Caption(), step.caption) << step.name;
        EXPECT_EQ(beta->SubItems(), step.subItems) << step.name;
        // Asked for column 1 even in the second step, where "6" stays and just column 2 differs:
        // the signal has to span the texts that were set together.
        EXPECT_TRUE(Told(spy, beta->Index(), 1)) << step.name;
        EXPECT_EQ(ModelTexts(*list, alpha), (QStringList{"alpha", "1", "text"})) << step.name;
    }
    QSignalSpy spy(list->model(), &QAbstractItemModel::dataChanged);
    beta->SetTexts("beta", {});
    EXPECT_EQ(spy.count(), 0) << "nothing changed";
}

TEST_F(ListViewTest, TheIconShownFollowsTheIndicesAndTheImagesAndTheViewIsToldOfEachChange) {
    QAbstractItemModel* model = list->model();
    const auto shownColour = [&](TListItem* item) {
        // An item without an icon gives an invalid value, which becomes an invalid colour and so
        // equals the QColor() that the steps expect.
        const QVariant icon = model->data(model->index(item->Index(), 0), Qt::DecorationRole);
        return icon.isValid() ? icon.value<QIcon>().pixmap(16).toImage().pixelColor(3, 12)
                              : QColor();
    };
    list->SetSmallImages([](int index) { return Solid(index == 1 ? Qt::red : Qt::blue); });
    list->SetOverlayImages([](int index) { return index == 1 ? Solid(Qt::green) : QIcon(); });
    struct Step {
        const char* name;
        std::function<void()> change;
        QColor beta;  // at beta's lower left, where the overlay sits
        QColor alpha; // none: no icon
        bool told;    // of beta's icon
    };
    // Each step starts from the images and indices the one before left. beta still has index 0
    // when the images are exchanged, so it turns from blue to yellow without being touched itself.
    const Step steps[] = {
        {"an image", [&] { beta->SetImageIndex(1); }, Qt::red, QColor(), true},
        {"another", [&] { beta->SetImageIndex(0); }, Qt::blue, QColor(), true},
        {"an overlay", [&] { beta->SetOverlayIndex(1); }, Qt::green, QColor(), true},
        {"no overlay", [&] { beta->SetOverlayIndex(0); }, Qt::blue, QColor(), true},
        {"other images", [&] { list->SetSmallImages([](int) { return Solid(Qt::yellow); }); },
         Qt::yellow, QColor(), true},
        {"an image for another item", [&] { alpha->SetImageIndex(0); }, Qt::yellow, Qt::yellow,
         false},
        {"no images", [&] { list->SetSmallImages(nullptr); }, QColor(), QColor(), true},
    };
    for (const Step& step : steps) {
        QSignalSpy spy(model, &QAbstractItemModel::dataChanged);
        step.change();
        EXPECT_EQ(shownColour(beta), step.beta) << step.name;
        EXPECT_EQ(shownColour(alpha), step.alpha) << step.name;
        // gamma is given no image index in any step, so it must stay without an icon whichever
        // images are set.
        EXPECT_FALSE(model->data(model->index(gamma->Index(), 0), Qt::DecorationRole).isValid())
            << step.name;
        // Compared both ways: a change of alpha's image must not send a signal that also covers
        // beta's icon.
        EXPECT_EQ(Told(spy, beta->Index(), 0), step.told) << step.name;
    }
}

TEST_F(ListViewTest, WhatTheBaseKeepsForOneItemStaysWithIt) {
    beta->setToolTip(1, "tip");
    beta->setForeground(2, QColor(Qt::red));
    beta->setData(0, Qt::UserRole, 7);
    // Added after beta got its tip, colour and data, to show that a new row does not take them
    // over.
    TListItem* added = list->Add("delta", {"4", "text"});
    QAbstractItemModel* model = list->model();
    for (TListItem* item : {alpha, beta, gamma, added}) {
        const int row = item->Index();
        const bool own = item == beta;
        EXPECT_EQ(model->data(model->index(row, 1), Qt::ToolTipRole).toString(), own ? "tip" : "")
            << NameOf(item);
        EXPECT_EQ(model->data(model->index(row, 2), Qt::ForegroundRole).isValid(), own)
            << NameOf(item);
        // Data that was not set reads as 0, so 7 must turn up in beta's row alone.
        EXPECT_EQ(model->data(model->index(row, 0), Qt::UserRole).toInt(), own ? 7 : 0)
            << NameOf(item);
    }
    EXPECT_EQ(ModelTexts(*list, beta), (QStringList{"beta", "22", "image"}));

    // A column added once items are there: items old and new show their texts in it, and the
    // view is told of a change there.
    list->Columns().Add()->SetCaption("far");
    // The third sub-item belongs to column 3, the one just added. alpha, which is older than that
    // column, has two sub-items and gains its third in the loop.
    TListItem* late = list->Add("echo", {"5", "text", "wide"});
    for (TListItem* item : {alpha, late}) {
        QSignalSpy spy(model, &QAbstractItemModel::dataChanged);
        item->SetSubItem(2, "changed");
        EXPECT_EQ(ModelTexts(*list, item).back(), "changed") << NameOf(item);
        EXPECT_TRUE(Told(spy, item->Index(), 3)) << NameOf(item);
    }
}

// Label editing, the caption's own and what the list adds with its further columns, is tested
// with the tree's (ItemViewEditTest.cpp in the folder tree's tests).

TEST_F(ListViewTest, ComponentRemovedWhenANotifiedObjectGoes) {
    auto watched = std::make_unique<QObject>();
    QObject* address = watched.get();
    list->FreeNotification(address);
    // Asking twice must still lead to a single notice, as the one address expected below shows.
    list->FreeNotification(address);
    watched.reset();
    EXPECT_EQ(list->removed, std::vector<QObject*>{address});

    auto forgotten = std::make_unique<QObject>();
    list->FreeNotification(forgotten.get());
    list->RemoveFreeNotification(forgotten.get());
    forgotten.reset();
    // Still the one entry from before: the object whose notification was withdrawn goes
    // unreported.
    EXPECT_EQ(list->removed.size(), 1u);

    auto outliving = std::make_unique<QObject>();
    list->FreeNotification(outliving.get());
    // The list goes first while the object is still registered with it, so the object's end must
    // not call into a list that no longer exists.
    list.reset();
    outliving.reset(); // reaches nothing of the list that has gone
}

} // namespace
