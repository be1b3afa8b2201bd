// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ItemView.h"

#include <memory>
#include <utility>

#include <QApplication>
#include <QMetaProperty>
#include <QTimerEvent>
#include <QTreeWidgetItemIterator>

#include "gui/ListView.h"
#include "gui/TreeView.h"

namespace gui {

void ItemEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                    const QModelIndex& index) const {
    if (!commit_)
        return;
    const QByteArray property = editor->metaObject()->userProperty().name();
    commit_(index, editor->property(property.constData()).toString());
}

bool EditorOpens(QAbstractItemView::EditTrigger trigger, QAbstractItemView::EditTriggers enabled,
                 bool editing) {
    return !editing && trigger != QAbstractItemView::SelectedClicked &&
           (trigger == QAbstractItemView::AllEditTriggers || (enabled & trigger));
}

template <class Item>
TItemView<Item>::TItemView(QWidget* parent)
    : QTreeWidget(parent), notified_([this](QObject* gone) {
          if (!destroying_)
              ComponentRemoved(gone, opRemove);
      }) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    // Expansion and opening are the derived control's; a double click never edits.
    setExpandsOnDoubleClick(false);
    UpdateEditTriggers();
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { CheckSelection(); });
}

// No hook reaches a derived control any more: the items go quietly, but their records are still
// released, so that no control has to clear itself in its own destructor for that.
template <class Item> TItemView<Item>::~TItemView() {
    destroying_ = true;
    editing_ = nullptr;
    if (delegate_)
        delegate_->SetCommit(nullptr);
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if (Item* item = AsItem(*it)) {
            ReleaseRecord(item);
            item->owner_ = nullptr;
        }
    clear();
}

template <class Item> void TItemView<Item>::Loaded() {}

template <class Item> void TItemView<Item>::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    UpdateEditTriggers();
}

template <class Item> void TItemView<Item>::UpdateEditTriggers() {
    // F2 and a slow second click on the selected item's label; never a double click, which
    // opens (a folder node, a list item).
    setEditTriggers(readOnly_
                        ? QAbstractItemView::NoEditTriggers
                        : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

template <class Item> void TItemView<Item>::FreeNotification(QObject* component) {
    notified_.Add(component);
}

template <class Item> void TItemView<Item>::RemoveFreeNotification(QObject* component) {
    notified_.Remove(component);
}

template <class Item> Item* TItemView<Item>::ItemFromIndex(const QModelIndex& index) const {
    return index.isValid() ? AsItem(itemFromIndex(index.siblingAtColumn(0))) : nullptr;
}

template <class Item> Item* TItemView<Item>::ItemAt(const QPoint& viewportPos) const {
    return ItemFromIndex(indexAt(viewportPos));
}

template <class Item> void TItemView<Item>::SetEditDelegate(ItemEditDelegate* delegate) {
    delegate_ = delegate;
    delegate_->SetCommit(
        [this](const QModelIndex& index, const QString& text) { EditCommitted(index, text); });
    setItemDelegate(delegate_);
}

// ---- hooks: the platform's own handling

template <class Item> void TItemView<Item>::SelectionChanged(Item* item) {
    if (OnChange)
        OnChange(this, item);
}

template <class Item> bool TItemView<Item>::CanEdit(Item* item) {
    if (readOnly_)
        return false;
    bool allow = true;
    if (OnEditing)
        OnEditing(this, item, allow);
    return allow;
}

template <class Item> void TItemView<Item>::LabelEdited(Item* item, const QString* text) {
    if (!text)
        return;
    QString shown = *text;
    if (OnEdited)
        OnEdited(this, item, shown);
    item->setText(0, shown);
}

template <class Item> void TItemView<Item>::ComponentRemoved(QObject*, TOperation) {}

template <class Item> void TItemView<Item>::FireDeletion(Item* item) {
    if (!destroying_ && OnDeletion)
        OnDeletion(this, item);
}

// ---- selection and deletion

template <class Item> void TItemView<Item>::CheckSelection() {
    if (destroying_ || deleting_ > 0)
        return;
    Item* now = Selected();
    if (now == lastSelected_ && !selectionLost_)
        return;
    lastSelected_ = now;
    selectionLost_ = false;
    SelectionChanged(now);
}

template <class Item> void TItemView<Item>::ItemDying(Item* item) {
    if (item == lastSelected_) {
        lastSelected_ = nullptr;
        selectionLost_ = true;
    }
    if (item == editing_)
        editing_ = nullptr;
    DeletionReported(item);
    ReleaseRecord(item); // after the hook, which may still look at it
}

// The one place a record is released.
template <class Item> void TItemView<Item>::ReleaseRecord(Item* item) {
    if (void* record = item->Data(); record && releaseRecord_) {
        item->SetData(nullptr);
        releaseRecord_(record);
    }
}

template <class Item> void TItemView<Item>::DeleteItem(TItemView* owner, Item* item) {
    if (!owner) {
        std::unique_ptr<Item> doomed(item);
        return;
    }
    {
        const auto deleting = owner->DeletionsUnderWay();
        std::unique_ptr<Item> doomed(item);
    }
    owner->CheckSelection();
}

template <class Item> void TItemView<Item>::SetSelected(Item* item) {
    if (item && item->owner_ == this && item->treeWidget() == this) {
        setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollToItem(item);
    } else if (selectionModel()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    CheckSelection();
}

template <class Item> void TItemView<Item>::ClearItems() {
    {
        const auto deleting = DeletionsUnderWay();
        RemoveAll();
    }
    CheckSelection();
}

template <class Item> void TItemView<Item>::DestroyItems() {
    destroying_ = true;
    editing_ = nullptr;
    if (delegate_)
        delegate_->SetCommit(nullptr);
    const auto deleting = DeletionsUnderWay();
    RemoveAll();
}

// ---- label editing

template <class Item> bool TItemView<Item>::EditLabel(Item* item) {
    if (readOnly_ || item->owner_ != this || !item->treeWidget())
        return false;
    SetSelected(item);
    return edit(indexFromItem(item, 0), QAbstractItemView::AllEditTriggers, nullptr) &&
           state() == QAbstractItemView::EditingState;
}

template <class Item>
bool TItemView<Item>::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    Item* item = ItemFromIndex(index);
    QModelIndex label = index;
    if (item && index.column() != 0) {
        // Only the label (the first column) is edited: a click on another column's text starts
        // nothing, a key edits the label of the row.
        if (trigger == QAbstractItemView::SelectedClicked)
            return false;
        label = index.siblingAtColumn(0);
    }
    // The wait after a click on the selected label is this control's own: Qt's ends in its public
    // edit slot, which reports every edit refused then ("edit: editing failed") on the console.
    // As Qt's, the wait ends without an edit at a double click or when the current item changes,
    // and a click that ends a double click starts none.
    const EditTrigger previous = std::exchange(lastTrigger_, trigger);
    if (trigger == QAbstractItemView::DoubleClicked || trigger == QAbstractItemView::CurrentChanged)
        delayedEdit_.stop();
    if (trigger == QAbstractItemView::SelectedClicked) {
        if (!item || !(editTriggers() & trigger) || state() == QAbstractItemView::EditingState ||
            delayedEdit_.isActive() || previous == QAbstractItemView::DoubleClicked)
            return false;
        delayedEdit_.start(QApplication::doubleClickInterval(), this);
        return true;
    }
    const bool opensEditor =
        item && EditorOpens(trigger, editTriggers(), state() == QAbstractItemView::EditingState);
    if (opensEditor && !CanEdit(item))
        return false;
    const bool handled = QTreeWidget::edit(label, trigger, event);
    if (handled && opensEditor && state() == QAbstractItemView::EditingState)
        editing_ = item;
    return handled;
}

template <class Item> void TItemView<Item>::timerEvent(QTimerEvent* event) {
    if (event->timerId() != delayedEdit_.timerId()) {
        QTreeWidget::timerEvent(event);
        return;
    }
    delayedEdit_.stop();
    // The label of the current item, as Qt's wait would: a refusal (read-only by now, OnEditing
    // says no, the item gone) is no news.
    const QModelIndex current = currentIndex();
    if (current.isValid() && state() != QAbstractItemView::EditingState)
        edit(current, QAbstractItemView::AllEditTriggers, nullptr);
}

template <class Item>
void TItemView<Item>::EditCommitted(const QModelIndex& index, const QString& text) {
    if (destroying_)
        return;
    // No edited item: it was deleted while its editor was open, and the editor hands its text
    // in on its way out. The row it stood on may hold another item by now (and the item is not
    // looked up then: a dying item is no Item any more).
    if (Item* item = std::exchange(editing_, nullptr); item && ItemFromIndex(index) == item)
        LabelEdited(item, &text);
}

template <class Item>
void TItemView<Item>::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // An edit that closes without handing in its text was cancelled.
    Item* cancelled = std::exchange(editing_, nullptr);
    QTreeWidget::closeEditor(editor, hint);
    if (cancelled && !destroying_)
        LabelEdited(cancelled, nullptr);
}

template class TItemView<TTreeNode>;
template class TItemView<TListItem>;

} // namespace gui
