// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The list base that the file list is written against: a report list over QTreeWidget (no root
// decoration) whose items carry a caption, sub-item texts for the further columns, an image and
// an overlay index and an opaque data pointer, and whose hooks (loaded, double click, column
// click, label edited, component removed, item deleted) a derived control overrides, calling the
// base's own handling where it wants the events to fire.
//
// Ownership: items are owned by the list and made only through TListItems. The record an item
// carries is the list's to release once the control names how (TItemView); every deletion passes
// through ItemDeleted first, also the clearing of the list.
//
// View styles are a property of the list. vsReport shows the columns under their headers; the
// other styles show the captions alone, vsIcon with the large images. Changing the style keeps the
// columns, their widths and the items.

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QTreeWidget>

#include "gui/Component.h"
#include "gui/ImageList.h"
#include "gui/ItemView.h"
#include "gui/RowTexts.h"

namespace gui {

class TCustomListView;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TListItem final : public TViewItem<TCustomListView> {
public:
    static constexpr int ItemType = QTreeWidgetItem::UserType + 0x4C;

    ~TListItem() override; // reports the deletion to the list first (ItemDeleted)

    TCustomListView* ListView() const { return owner_; }
    int Index() const; // place in the list, -1 once taken out

    QString Caption() const { return texts_.At(0).toString(); }
    void SetCaption(const QString& caption) { setText(0, caption); }
    // The texts of the columns after the first, in order; a sub-item without a column keeps its
    // text all the same.
    QStringList SubItems() const;
    void SetSubItems(const QStringList& texts);
    // The caption and the sub-items at once, as SetCaption and then SetSubItems leave them: one
    // change, told once.
    void SetTexts(const QString& caption, const QStringList& subItems);
    void AddSubItem(const QString& text);
    // The text of sub-item index (0 is the second column's); empty when there is none.
    QString SubItem(int index) const;
    // Adds empty sub-items up to index where needed.
    void SetSubItem(int index, const QString& text);

    // 0 for none; otherwise an index into the list's overlay images.
    int OverlayIndex() const { return SecondIndex(); }
    void SetOverlayIndex(int index) { SetSecondIndex(index); }

    bool Selected() const;
    void Delete();
    // Starts editing the caption (the item becomes the selected one); false when refused.
    bool EditCaption();
    void MakeVisible();

    bool operator<(const QTreeWidgetItem& other) const override;
    // The texts (display and edit roles, column n showing sub-item n - 1) and the icon (column
    // 0's decoration, the one the image and overlay indices name, from the list's icons) are the
    // item's own and kept once; every other role is the base's. A change signals the view as
    // the base does.
    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

private:
    friend class TListItems;
    friend class TListRows;
    friend class TCustomListView;
    friend class TItemView<TListItem>;
    explicit TListItem(TCustomListView* owner);
    // Texts first to last (by column) changed: tells the view, and the list when the caption did.
    void TextsChanged(int first, int last);

    RowTexts texts_; // the caption, then the sub-items
};

// The item collection of a list.
class TListItems : public TViewItems<TCustomListView> {
public:
    using TViewItems::TViewItems;

    // A new last item (in its sorted place while the list sorts by text). Fires OnInsert.
    TListItem* Add();
    int Count() const;
    TListItem* Item(int index) const; // none when out of range
    TListItem* operator[](int index) const { return Item(index); }
};

// Rows for a list that is filled in one go. Each row is made apart from the list, so that setting
// its caption, texts, icon and record reaches no model and no view; then all of them go into the
// list at its end in one step, in the order the filler chooses, and only then is each reported
// inserted (ItemInserted, which fires OnInsert), in the order they were made.
//
// Ownership: the rows are the batch's until they are put in, the list's from then on. Rows never
// put in die with the batch unreported (they were never in the list); give them their records only
// once they are about to go in.
class TListRows {
public:
    explicit TListRows(TCustomListView& list) : list_(list) {}
    ~TListRows();
    TListRows(const TListRows&) = delete;
    TListRows& operator=(const TListRows&) = delete;

    // A new row of the list, in no list yet.
    TListItem* Add();
    std::size_t Count() const { return rows_.size(); }
    TListItem* operator[](std::size_t index) const { return rows_[index]; }

    // Puts every row into the list at its end, in the order `order` names them (each row's place
    // in the order made, every row once; an empty order keeps the order made), then reports each
    // one inserted, in the order made, skipping those that a handler deleted meanwhile. True when
    // the handlers left the list as it was put together: the same items in the same order.
    bool InsertInto(const std::vector<std::size_t>& order);

private:
    friend class TCustomListView;
    void Forget(const TListItem* item); // a row deleted while the insertions are reported

    TCustomListView& list_;
    std::vector<TListItem*> rows_;
    std::size_t reported_ = 0; // the row being reported inserted (InsertInto)
    bool disturbed_ = false;   // an item was deleted while they were reported
    std::unordered_map<const TListItem*, std::size_t> unreported_; // once disturbed
    bool inserted_ = false;
};

class TListColumn {
public:
    TListColumn(const TListColumn&) = delete;
    TListColumn& operator=(const TListColumn&) = delete;

    int Index() const { return index_; }
    QString Caption() const;
    void SetCaption(const QString& caption);
    int Width() const;
    void SetWidth(int width);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);

private:
    friend class TListColumns;
    friend class TCustomListView;
    TListColumn(TCustomListView* owner, int index) : owner_(owner), index_(index) {}

    TCustomListView* owner_;
    int index_;
    int width_ = 50; // kept while the column is hidden (every style but vsReport)
    TAlignment alignment_ = taLeftJustify;
};

// The columns of a list, owned by it. With none the list still shows its captions.
class TListColumns {
public:
    explicit TListColumns(TCustomListView* owner) : owner_(owner) {}
    TListColumns(const TListColumns&) = delete;
    TListColumns& operator=(const TListColumns&) = delete;

    TListColumn* Add(); // a new last column: no caption, width 50, left-aligned
    int Count() const { return static_cast<int>(columns_.size()); }
    TListColumn* Items(int index) const; // none when out of range
    TListColumn* operator[](int index) const { return Items(index); }

private:
    TCustomListView* owner_;
    std::vector<std::unique_ptr<TListColumn>> columns_;
};

class TCustomListView : public TItemView<TListItem> {
    Q_OBJECT
public:
    explicit TCustomListView(QWidget* parent = nullptr);

    TListItems& Items() { return items_; }
    const TListItems& Items() const { return items_; }
    TListColumns& Columns() { return columns_; }
    const TListColumns& Columns() const { return columns_; }

    // The selected item (the first one with MultiSelect), or none. Setting it makes it current
    // and visible; none clears the selection.
    TListItem* Selected() const override;

    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle style);
    // Whether a click on a column's header reaches ColumnClicked (default true).
    bool ColumnClick() const { return columnClick_; }
    void SetColumnClick(bool columnClick);
    bool ShowColumnHeaders() const { return showColumnHeaders_; }
    void SetShowColumnHeaders(bool show);
    bool MultiSelect() const;
    void SetMultiSelect(bool multiSelect);
    // stText keeps the items sorted by caption (through OnCompare when it is set).
    TSortType SortType() const { return sortType_; }
    void SetSortType(TSortType sortType);

    // The normal (large) and small image lists: item image indices as icons of the given size.
    // The overlay images give the picture an item's overlay index draws over its icon.
    void SetLargeImages(TImageList images, int size = 32);
    void SetSmallImages(TImageList images, int size = 16);
    void SetOverlayImages(TImageList overlays);

    // Orders the items by compare (negative: first before second), keeping equal ones in their
    // order; the selection and the current item stay.
    void
    CustomSort(const std::function<int(const TListItem* first, const TListItem* second)>& compare);
    // Sorts by caption, through OnCompare when it is set.
    void AlphaSort();

    // The header's mark of the column the items are ordered by, and in which direction
    // (ascending: the least first); a column of -1 shows none. A click on a header changes it
    // only through what ColumnClicked sets.
    void SetSortIndicator(int column, bool ascending);
    int SortIndicatorColumn() const { return sortIndicatorColumn_; }
    bool SortIndicatorAscending() const { return sortIndicatorAscending_; }

    // The column's alignment; left for a column the list does not have.
    TAlignment ColumnAlignment(int column) const;

    // Events, besides the base's (OnChange, OnEditing, OnEdited, OnDeletion).
    std::function<void(QObject* sender)> OnClick;
    std::function<void(QObject* sender)> OnDblClick;
    std::function<void(QObject* sender, int column)> OnColumnClick;
    std::function<void(QObject* sender, TListItem* first, TListItem* second, int& compare)>
        OnCompare;
    std::function<void(QObject* sender, TListItem* item)> OnInsert;

protected:
    // Hooks. Each base version is the platform's own handling: it fires the event.
    // The list was double-clicked (on an item or not). Fires OnDblClick.
    virtual void DoubleClicked();
    // A column's header was clicked. Fires OnColumnClick.
    virtual void ColumnClicked(int column);
    // An item was added. Fires OnInsert.
    virtual void ItemInserted(TListItem* item);
    // An item is being deleted. Fires OnDeletion (not while destroying).
    virtual void ItemDeleted(TListItem* item);

    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TListItem;
    friend class TListItems;
    friend class TListRows;
    friend class TListColumn;
    friend class TListColumns;
    friend class TViewItem<TCustomListView>;
    friend class TViewItems<TCustomListView>;

    void RemoveAll() override;
    // Takes a style set meanwhile; sorts by text where a caption changed meanwhile.
    void UpdateEnded() override;
    void DeletionReported(TListItem* item) override;
    void ApplyViewStyle();
    void ApplySortIndicator();
    void ColumnsChanged();
    int CompareForSort(const TListItem* first, const TListItem* second);
    void SortWith(const std::function<int(const TListItem*, const TListItem*)>& compare);
    void CaptionChanged();
    QIcon IconFor(int imageIndex, int overlayIndex);
    void RefreshIcons();
    // The per-column slots the view's items keep (empty for a list item, whose texts and icon
    // are its own) shared by every new item instead of made for each; false when the list has
    // none for its present columns yet: MakeColumnSlots makes them from an added item.
    // reserved: only slots made from an inserted item may go to an item added on its own, whose
    // insertion reserves room and would otherwise copy them; a batch of rows takes either kind.
    bool ShareColumnSlots(TListItem& item, bool reservedOnly) const;
    // From an item inserted in the list (reserved slots), or from a batch's row not yet in it.
    void MakeColumnSlots(TListItem& item, bool inserted);
    bool ShowsLargeIcons() const { return viewStyle_ == vsIcon; }

    TListItems items_{this};
    TListColumns columns_{this};
    TImageList largeImages_;
    TImageList smallImages_;
    TImageList overlays_;
    int largeSize_ = 32;
    int smallSize_ = 16;
    bool sortPending_ = false; // a caption changed inside an update: sort by text at its end
    QHash<QPair<int, int>, QIcon> iconCache_; // for the image list the style shows
    TViewStyle viewStyle_ = vsReport;
    // The style the view was last set up for; another one was set within an update of the items
    // and waits for its end.
    TViewStyle appliedStyle_ = vsReport;
    TSortType sortType_ = stNone;
    bool columnClick_ = true;
    int sortIndicatorColumn_ = -1;
    bool sortIndicatorAscending_ = true;
    bool showColumnHeaders_ = true;
    const std::function<int(const TListItem*, const TListItem*)>* sortCompare_ = nullptr;
    TListRows* reporting_ = nullptr;   // the batch whose insertions are being reported
    QTreeWidgetItem columnSlots_;      // never in the view: holds the slots shared by the items
    int columnSlotCount_ = 0;          // the columns they are for; 0 for none yet
    bool columnSlotsReserved_ = false; // made from an inserted item
};

} // namespace gui
