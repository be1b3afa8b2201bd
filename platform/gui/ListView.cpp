// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ListView.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace gui {

namespace {

TListItem* AsItem(QTreeWidgetItem* item) {
    return TCustomListView::AsItem(item);
}

Qt::Alignment QtAlignment(TAlignment alignment) {
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

// Draws each column with its own alignment.
class ListDelegate : public ItemEditDelegate {
public:
    explicit ListDelegate(TCustomListView* view) : ItemEditDelegate(view), view_(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        ItemEditDelegate::initStyleOption(option, index);
        if (Attached())
            option->displayAlignment = QtAlignment(view_->ColumnAlignment(index.column()));
    }

private:
    TCustomListView* view_;
};

// ---- TListItem

TListItem::TListItem(TCustomListView* owner) : TViewItem(owner, ItemType, 0) {
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable |
             Qt::ItemNeverHasChildren);
}

TListItem::~TListItem() {
    // Runs before QTreeWidgetItem takes the item out of the view, so the list still holds it
    // while its deletion is reported.
    if (owner_)
        owner_->ItemDying(this);
}

int TListItem::Index() const {
    if (QTreeWidget* view = treeWidget())
        return view->indexOfTopLevelItem(const_cast<TListItem*>(this));
    return -1;
}

QStringList TListItem::SubItems() const {
    QStringList texts;
    texts.reserve(std::max(0, texts_.Count() - 1));
    for (int i = 1; i < texts_.Count(); ++i)
        texts.append(texts_.At(i).toString());
    return texts;
}

void TListItem::SetSubItems(const QStringList& texts) {
    const int before = texts_.Count();
    if (texts_.SetFrom(1, texts, true))
        TextsChanged(1, std::max(before, texts_.Count()) - 1);
}

void TListItem::SetTexts(const QString& caption, const QStringList& subItems) {
    const int before = texts_.Count();
    const bool captionChanged = before == 0 || texts_.At(0) != caption;
    // Sub-item texts repeat from row to row (a type, a date): those are shared, as setData does.
    if (texts_.SetAll(caption, subItems, true))
        TextsChanged(captionChanged ? 0 : 1, std::max(before, texts_.Count()) - 1);
}

void TListItem::AddSubItem(const QString& text) {
    SetSubItem(std::max(0, texts_.Count() - 1), text);
}

QString TListItem::SubItem(int index) const {
    return index >= 0 && index < texts_.Count() - 1 ? texts_.At(index + 1).toString() : QString();
}

void TListItem::SetSubItem(int index, const QString& text) {
    if (index >= 0 && index < RowTexts::MaxCount - 1)
        setText(index + 1, text);
}

bool TListItem::Selected() const {
    return isSelected();
}

void TListItem::Delete() {
    TItemView<TListItem>::DeleteItem(owner_, this);
}

bool TListItem::EditCaption() {
    return owner_ && owner_->EditLabel(this);
}

void TListItem::MakeVisible() {
    if (owner_ && treeWidget())
        owner_->scrollToItem(this);
}

bool TListItem::operator<(const QTreeWidgetItem& other) const {
    if (owner_ && other.type() == ItemType)
        return owner_->CompareForSort(this, static_cast<const TListItem*>(&other)) < 0;
    return QString::localeAwareCompare(text(0), other.text(0)) < 0;
}

QVariant TListItem::data(int column, int role) const {
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return column >= 0 && column < texts_.Count() ? QVariant(texts_.At(column).toString())
                                                      : QVariant();
    case Qt::DecorationRole:
        if (column == 0) {
            const QIcon icon = owner_ ? owner_->IconFor(ImageIndex(), SecondIndex()) : QIcon();
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        break;
    default:
        break;
    }
    return QTreeWidgetItem::data(column, role);
}

void TListItem::setData(int column, int role, const QVariant& value) {
    if (column < 0)
        return;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Sub-item texts repeat from row to row (a type, a date): those are shared.
        if (texts_.Set(column, value.toString(), column > 0))
            TextsChanged(column, column);
        return;
    case Qt::DecorationRole:
        if (column == 0) {
            // An icon set from outside is not kept: the one shown follows the indices, so only
            // the view needs telling.
            emitDataChanged();
            return;
        }
        break;
    default:
        break;
    }
    QTreeWidgetItem::setData(column, role, value);
}

void TListItem::TextsChanged(int first, int last) {
    // The change is signalled for the item's slots, one per column of the list it was added to:
    // a text beyond them (a sub-item without a column, or a column added since) gets slots up to
    // it first, so that its column is told too.
    if (last >= columnCount())
        QTreeWidgetItem::setData(last, Qt::DisplayRole, QVariant());
    emitDataChanged();
    if (first == 0 && owner_ && treeWidget())
        owner_->CaptionChanged();
}

// ---- TListItems

TListItem* TListItems::Add() {
    std::unique_ptr<TListItem> item(new TListItem(owner_));
    TListItem* added = item.get();
    const bool shared = owner_->ShareColumnSlots(*added, true);
    owner_->addTopLevelItem(item.release());
    if (!shared)
        owner_->MakeColumnSlots(*added, true);
    owner_->ItemInserted(added);
    return added;
}

int TListItems::Count() const {
    return owner_->topLevelItemCount();
}

TListItem* TListItems::Item(int index) const {
    return index >= 0 && index < owner_->topLevelItemCount() ? AsItem(owner_->topLevelItem(index))
                                                             : nullptr;
}

// ---- TListRows

TListRows::~TListRows() {
    if (inserted_)
        return;
    for (TListItem* row : rows_) {
        row->owner_ = nullptr; // never in the list: nothing to report
        delete row;
    }
}

TListItem* TListRows::Add() {
    std::unique_ptr<TListItem> row(new TListItem(&list_));
    // The rows share their column slots like items added one by one; a batch goes in without
    // reserving room per row, so any slots of the present columns do.
    if (!list_.ShareColumnSlots(*row, false))
        list_.MakeColumnSlots(*row, false);
    rows_.push_back(row.get());
    return row.release();
}

bool TListRows::InsertInto(const std::vector<std::size_t>& order) {
    if (inserted_ || rows_.empty()) {
        inserted_ = true;
        return true;
    }
    inserted_ = true;
    QList<QTreeWidgetItem*> placed;
    placed.reserve(qsizetype(rows_.size()));
    if (order.size() == rows_.size())
        for (const std::size_t at : order)
            placed.append(rows_[at]);
    else
        for (TListItem* row : rows_)
            placed.append(row);
    const int first = list_.topLevelItemCount();
    list_.insertTopLevelItems(first, placed);

    const QScopedValueRollback reporting(list_.reporting_, this);
    for (reported_ = 0; reported_ < rows_.size(); ++reported_)
        if (TListItem* row = rows_[reported_])
            list_.ItemInserted(row);
    if (disturbed_ || list_.topLevelItemCount() != first + int(placed.size()))
        return false;
    for (qsizetype i = 0; i < placed.size(); ++i)
        if (list_.topLevelItem(first + int(i)) != placed[i])
            return false;
    return true;
}

void TListRows::Forget(const TListItem* item) {
    // Rows not yet reported are not reported once deleted. Looked up by address: a handler may
    // delete every row (a clearing of the list).
    if (!disturbed_)
        for (std::size_t i = reported_ + 1; i < rows_.size(); ++i)
            unreported_.emplace(rows_[i], i);
    disturbed_ = true;
    if (const auto found = unreported_.find(item); found != unreported_.end()) {
        rows_[found->second] = nullptr;
        unreported_.erase(found);
    }
}

// ---- TListColumn, TListColumns

QString TListColumn::Caption() const {
    return owner_->headerItem()->text(index_);
}

void TListColumn::SetCaption(const QString& caption) {
    owner_->headerItem()->setText(index_, caption);
}

int TListColumn::Width() const {
    return width_;
}

void TListColumn::SetWidth(int width) {
    width_ = std::max(0, width);
    if (owner_->viewStyle_ == vsReport)
        owner_->setColumnWidth(index_, width_);
}

void TListColumn::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    owner_->headerItem()->setTextAlignment(index_, QtAlignment(alignment));
    owner_->viewport()->update();
}

TListColumn* TListColumns::Add() {
    const int index = Count();
    columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(owner_, index)));
    owner_->ColumnsChanged();
    TListColumn* column = columns_.back().get();
    column->SetCaption(QString());
    column->SetAlignment(taLeftJustify);
    column->SetWidth(50);
    return column;
}

TListColumn* TListColumns::Items(int index) const {
    return index >= 0 && index < Count() ? columns_[std::size_t(index)].get() : nullptr;
}

// ---- TCustomListView

TCustomListView::TCustomListView(QWidget* parent) : TItemView<TListItem>(parent) {
    setColumnCount(1);
    headerItem()->setText(0, QString());
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setTextElideMode(Qt::ElideRight);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(columnClick_);
    header()->setHighlightSections(false);
    SetEditDelegate(new ListDelegate(this));

    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (columnClick_ && !Destroying() && section >= 0 && section < columns_.Count())
            ColumnClicked(section);
        // The header turns its mark over by itself on a click: it shows what the list says.
        if (!Destroying())
            ApplySortIndicator();
    });
    // Widths the user drags are the columns' own from then on.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (viewStyle_ == vsReport && !header()->isSectionHidden(section))
            if (TListColumn* column = columns_.Items(section))
                column->width_ = size;
    });
    ApplyViewStyle();
}

void TCustomListView::RemoveAll() {
    // Every deletion is reported first, from the last item up, while the whole list is still
    // there for a handler to look at; then the items go in one step. Deleting them one by one
    // would cost a search of the list for each (Qt finds an item's row by looking for it).
    for (int i = topLevelItemCount() - 1; i >= 0; i = std::min(i - 1, topLevelItemCount() - 1))
        if (TListItem* item = AsItem(topLevelItem(i)); item && item->owner_) {
            ItemDying(item);
            item->owner_ = nullptr; // reported: its destructor has nothing more to say
        }
    // Items a handler added meanwhile still have their owner and report from their destructor.
    clear();
}

TListItem* TCustomListView::Selected() const {
    if (!selectionModel())
        return nullptr;
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return nullptr;
    const auto first =
        std::min_element(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
            return a.row() < b.row();
        });
    return ItemFromIndex(*first);
}

void TCustomListView::SetViewStyle(TViewStyle style) {
    if (style == viewStyle_)
        return;
    const bool wasLarge = ShowsLargeIcons();
    viewStyle_ = style;
    // Nothing is drawn within an update of the items: the view takes the style as the update
    // ends, so that a style set and set back within one (as a fill does) costs the view nothing.
    if (items_.UpdateCount() == 0)
        ApplyViewStyle();
    if (wasLarge != ShowsLargeIcons()) {
        iconCache_.clear();
        RefreshIcons();
    }
}

void TCustomListView::ApplyViewStyle() {
    appliedStyle_ = viewStyle_;
    const bool report = viewStyle_ == vsReport;
    setHeaderHidden(!report || !showColumnHeaders_ || columns_.Count() == 0);
    // Outside the report the caption column takes the whole width; in it, every column has the
    // width it was given.
    header()->setStretchLastSection(!report);
    for (int i = 1; i < columnCount(); ++i)
        setColumnHidden(i, !report);
    if (report)
        for (int i = 0; i < columns_.Count(); ++i)
            setColumnWidth(i, columns_.Items(i)->width_);
    const int size = ShowsLargeIcons() ? largeSize_ : smallSize_;
    setIconSize(QSize(size, size));
}

void TCustomListView::ColumnsChanged() {
    const int wanted = std::max(1, columns_.Count());
    if (columnCount() != wanted)
        setColumnCount(wanted);
    header()->setSectionsClickable(columnClick_);
    ApplyViewStyle();
}

void TCustomListView::SetColumnClick(bool columnClick) {
    columnClick_ = columnClick;
    header()->setSectionsClickable(columnClick);
}

void TCustomListView::SetShowColumnHeaders(bool show) {
    showColumnHeaders_ = show;
    ApplyViewStyle();
}

bool TCustomListView::MultiSelect() const {
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TCustomListView::SetMultiSelect(bool multiSelect) {
    setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
}

void TCustomListView::SetSortType(TSortType sortType) {
    sortType_ = sortType;
    if (sortType == stText)
        AlphaSort();
}

void TCustomListView::SetLargeImages(TImageList images, int size) {
    largeImages_ = std::move(images);
    largeSize_ = size > 0 ? size : 32;
    if (ShowsLargeIcons()) {
        ApplyViewStyle();
        iconCache_.clear();
        RefreshIcons();
    }
}

void TCustomListView::SetSmallImages(TImageList images, int size) {
    smallImages_ = std::move(images);
    smallSize_ = size > 0 ? size : 16;
    if (!ShowsLargeIcons()) {
        ApplyViewStyle();
        iconCache_.clear();
        RefreshIcons();
    }
}

void TCustomListView::SetOverlayImages(TImageList overlays) {
    overlays_ = std::move(overlays);
    iconCache_.clear();
    RefreshIcons();
}

QIcon TCustomListView::IconFor(int imageIndex, int overlayIndex) {
    const TImageList& images = ShowsLargeIcons() ? largeImages_ : smallImages_;
    if (!images || imageIndex < 0)
        return {};
    const QPair<int, int> key(imageIndex, overlayIndex);
    if (auto it = iconCache_.constFind(key); it != iconCache_.constEnd())
        return *it;
    QIcon icon = images(imageIndex);
    if (overlayIndex > 0 && overlays_) {
        const int size = ShowsLargeIcons() ? largeSize_ : smallSize_;
        icon = OverlaidIcon(icon, overlays_(overlayIndex), QSize(size, size));
    }
    iconCache_.insert(key, icon);
    return icon;
}

void TCustomListView::RefreshIcons() {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (TListItem* item = AsItem(topLevelItem(i)))
            item->emitDataChanged();
}

bool TCustomListView::ShareColumnSlots(TListItem& item, bool reservedOnly) const {
    if (columnSlotCount_ != columnCount() || (reservedOnly && !columnSlotsReserved_))
        return false;
    // The base's assignment takes the slots (implicitly shared, so no copy is made) and the
    // flags; the item keeps its own flags.
    const Qt::ItemFlags flags = item.flags();
    static_cast<QTreeWidgetItem&>(item) = columnSlots_;
    item.setFlags(flags);
    return true;
}

void TCustomListView::MakeColumnSlots(TListItem& item, bool inserted) {
    // Inserting the item gave it room for a slot per column, marked as reserved, so that the
    // items sharing these slots are not given room of their own when they are inserted; a null
    // text in the last column makes as many slots as there are columns, so that a change of the
    // item is signalled for its whole row.
    item.QTreeWidgetItem::setData(columnCount() - 1, Qt::DisplayRole, QVariant());
    columnSlots_ = item;
    columnSlotCount_ = columnCount();
    columnSlotsReserved_ = inserted;
}

void TCustomListView::CustomSort(
    const std::function<int(const TListItem* first, const TListItem* second)>& compare) {
    SortWith(compare);
}

void TCustomListView::AlphaSort() {
    SortWith([this](const TListItem* first, const TListItem* second) {
        if (OnCompare) {
            int order = 0;
            OnCompare(this, const_cast<TListItem*>(first), const_cast<TListItem*>(second), order);
            return order;
        }
        return QString::localeAwareCompare(first->Caption(), second->Caption());
    });
}

void TCustomListView::SortWith(
    const std::function<int(const TListItem*, const TListItem*)>& compare) {
    if (!compare || topLevelItemCount() < 2)
        return;
    // sortChildren moves the rows in place (a stable sort; persistent indexes follow), so the
    // selection and the current item stay with their items.
    const QScopedValueRollback active(sortCompare_, &compare);
    invisibleRootItem()->sortChildren(0, Qt::AscendingOrder);
}

int TCustomListView::CompareForSort(const TListItem* first, const TListItem* second) {
    if (sortCompare_)
        return (*sortCompare_)(first, second);
    return QString::localeAwareCompare(first->Caption(), second->Caption());
}

void TCustomListView::UpdateEnded() {
    if (appliedStyle_ != viewStyle_) // set within the update
        ApplyViewStyle();
    if (std::exchange(sortPending_, false) && sortType_ == stText)
        AlphaSort();
}

void TCustomListView::CaptionChanged() {
    if (sortType_ != stText || sortCompare_)
        return;
    if (items_.UpdateCount() > 0)
        sortPending_ = true;
    else
        AlphaSort();
}

void TCustomListView::SetSortIndicator(int column, bool ascending) {
    sortIndicatorColumn_ = column < 0 ? -1 : column;
    sortIndicatorAscending_ = ascending;
    ApplySortIndicator();
}

void TCustomListView::ApplySortIndicator() {
    const QSignalBlocker quiet(header());
    header()->setSortIndicatorShown(sortIndicatorColumn_ >= 0);
    header()->setSortIndicator(sortIndicatorColumn_,
                               sortIndicatorAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    header()->viewport()->update();
    // What the mark shows, for a screen reader: the description of the column's header.
    const QString order =
        sortIndicatorAscending_
            ? QCoreApplication::translate("TCustomListView", "昇順に並んでいます")
            : QCoreApplication::translate("TCustomListView", "降順に並んでいます");
    for (int i = 0; i < columnCount(); ++i)
        headerItem()->setData(i, Qt::AccessibleDescriptionRole,
                              i == sortIndicatorColumn_ ? QVariant(order) : QVariant());
}

TAlignment TCustomListView::ColumnAlignment(int column) const {
    const TListColumn* found = columns_.Items(column);
    return found ? found->Alignment() : taLeftJustify;
}

// ---- hooks: the platform's own handling

void TCustomListView::DoubleClicked() {
    if (OnDblClick)
        OnDblClick(this);
}

void TCustomListView::ColumnClicked(int column) {
    if (OnColumnClick)
        OnColumnClick(this, column);
}

void TCustomListView::ItemInserted(TListItem* item) {
    if (OnInsert)
        OnInsert(this, item);
}

void TCustomListView::DeletionReported(TListItem* item) {
    if (reporting_)
        reporting_->Forget(item);
    ItemDeleted(item);
}

void TCustomListView::ItemDeleted(TListItem* item) {
    FireDeletion(item);
}

// ---- mouse

void TCustomListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt's own handling first, so that what the hook does (a new listing, say) does not meet a
    // press that Qt still has to finish.
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || state() == QAbstractItemView::EditingState ||
        Destroying())
        return;
    // A double click beside the items leaves nothing selected, as a single click there does.
    if (!indexAt(event->position().toPoint()).isValid())
        SetSelected(nullptr);
    DoubleClicked();
}

void TCustomListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && !Destroying() && OnClick)
        OnClick(this);
}

} // namespace gui
