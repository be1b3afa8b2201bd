// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tree and the list bases share about their items, written once over the item type: the
// read-only state and the edit triggers, opening, committing and cancelling a label editor, the
// selection reported once per change, the reporting of every deletion, the release of the records
// the items carry, and the free notifications.
//
// Ownership: the items are owned by the control. The record an item carries (Data) is released by
// this base once the control has reported the item's deletion (the derived control's deletion hook
// runs first and still sees it), provided the control named how records are released
// (OwnRecords). That holds for every deletion, also the clearing of the whole control and its
// destruction, which no longer reaches a derived hook.
//
// An item that dies is forgotten at once, so that neither a deleted item nor another one made at
// its address is taken for the item reported as selected or the one being edited.

#include <functional>

#include <QBasicTimer>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "gui/Component.h"

namespace gui {

// Label edits end in the control instead of in the model, so that the control's LabelEdited
// decides what the item shows (and a derived control can rename what the item stands for first).
class ItemEditDelegate : public QStyledItemDelegate {
public:
    using Commit = std::function<void(const QModelIndex& index, const QString& text)>;
    explicit ItemEditDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    void SetCommit(Commit commit) { commit_ = std::move(commit); }
    // False once the control has started going: nothing more reaches it.
    bool Attached() const { return static_cast<bool>(commit_); }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    Commit commit_;
};

// What every item of a control carries: its control (none once the control has let it go), an
// opaque record (Data, see the ownership rule above) and the two indices its icon is made from:
// the image and a second one (the tree's selected image, the list's overlay).
template <class View> class TViewItem : public QTreeWidgetItem {
public:
    TViewItem(const TViewItem&) = delete;
    TViewItem& operator=(const TViewItem&) = delete;

    void* Data() const { return data_; }
    void SetData(void* data) { data_ = data; }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index) { SetIconIndices(index, secondIndex_); }

protected:
    TViewItem(View* owner, int type, int secondIndex)
        : QTreeWidgetItem(type), owner_(owner), secondIndex_(secondIndex) {}
    ~TViewItem() override = default;

    int SecondIndex() const { return secondIndex_; }
    void SetSecondIndex(int index) { SetIconIndices(imageIndex_, index); }
    // The item makes its icon from the two indices when the view asks for it (data()): a change
    // only tells the view.
    void UpdateIcon() { emitDataChanged(); }

    // Both indices at once: the view is told once.
    void SetIconIndices(int image, int second) {
        if (image == imageIndex_ && second == secondIndex_)
            return;
        imageIndex_ = image;
        secondIndex_ = second;
        UpdateIcon();
    }

    View* owner_;

private:
    void* data_ = nullptr;
    int imageIndex_ = -1;
    int secondIndex_;
};

// The items of a control as a collection. The update state is counted: redrawing waits for the
// last EndUpdate, and the control finishes what it held back (UpdateEnded) just before.
template <class View> class TViewItems {
public:
    explicit TViewItems(View* owner) : owner_(owner) {}
    TViewItems(const TViewItems&) = delete;
    TViewItems& operator=(const TViewItems&) = delete;

    void BeginUpdate() {
        if (updateCount_++ == 0)
            owner_->setUpdatesEnabled(false);
    }
    void EndUpdate() {
        if (updateCount_ <= 0 || --updateCount_ > 0)
            return;
        owner_->UpdateEnded();
        owner_->setUpdatesEnabled(true);
    }
    int UpdateCount() const { return updateCount_; }
    // Deletes every item, each deletion reported.
    void Clear() { owner_->ClearItems(); }

protected:
    ~TViewItems() = default;

    View* owner_;

private:
    int updateCount_ = 0;
};

// Whether a request to edit (QAbstractItemView::edit with this trigger) opens an editor now, so
// that the control is asked first: none opens while one is open already. A slow click only arms
// a timer that comes back with AllEditTriggers: it is asked then.
bool EditorOpens(QAbstractItemView::EditTrigger trigger, QAbstractItemView::EditTriggers enabled,
                 bool editing);

// Item is the control's own QTreeWidgetItem type, identified by Item::ItemType and carrying a
// record through Data()/SetData().
template <class Item> class TItemView : public QTreeWidget {
public:
    explicit TItemView(QWidget* parent);
    ~TItemView() override;

    // The control has been placed and configured: the owner calls it once, as a form does after
    // reading its controls. The base has no work of its own.
    virtual void Loaded();

    // The selected item, or none.
    virtual Item* Selected() const = 0;
    // Makes item the selected and current one and scrolls to it; none clears the selection.
    void SetSelected(Item* item);

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);

    // ComponentRemoved(component, opRemove) is called when component is destroyed.
    void FreeNotification(QObject* component);
    void RemoveFreeNotification(QObject* component);

    // The item an index of the model names (in any column), or none.
    Item* ItemFromIndex(const QModelIndex& index) const;
    Item* ItemAt(const QPoint& viewportPos) const;
    // The item as the control's own type; none for another kind of QTreeWidgetItem.
    static Item* AsItem(QTreeWidgetItem* item) {
        return item && item->type() == Item::ItemType ? static_cast<Item*>(item) : nullptr;
    }

    // Events. Each fires inside the operation that caused it.
    // Every change of the selected item, once per change (item is none when cleared).
    std::function<void(QObject* sender, Item* item)> OnChange;
    std::function<void(QObject* sender, Item* item, bool& allowEdit)> OnEditing;
    // The typed text; a handler may change what the item shows.
    std::function<void(QObject* sender, Item* item, QString& text)> OnEdited;
    std::function<void(QObject* sender, Item* item)> OnDeletion;

protected:
    // Hooks. Each base version is the platform's own handling: it fires the event.
    // The selected item changed. Fires OnChange.
    virtual void SelectionChanged(Item* item);
    // A label edit may begin: false when read-only; otherwise OnEditing decides.
    virtual bool CanEdit(Item* item);
    // A label edit ended: text is what was typed, none when the edit was cancelled. With a text
    // it fires OnEdited and shows the (possibly changed) text.
    virtual void LabelEdited(Item* item, const QString* text);
    // A component this one was told about (FreeNotification) is going away.
    virtual void ComponentRemoved(QObject* component, TOperation operation);
    // The last update of the items has ended; redrawing resumes right after.
    virtual void UpdateEnded() {}

    // The records the items carry belong to the control from now on: each is released through
    // Owner (a std::unique_ptr type for the record) once its item's deletion has been reported.
    template <class Owner> void OwnRecords() {
        releaseRecord_ = [](void* record) {
            const Owner released(static_cast<typename Owner::pointer>(record));
        };
    }

    // Fires OnDeletion, not while destroying: the deletion hooks' own handling.
    void FireDeletion(Item* item);
    // Deletes every item while hooks still reach the derived control, with no more events: for a
    // control whose own hooks must see the last deletions. Records are released without it.
    void DestroyItems();
    bool Destroying() const { return destroying_; }
    // Whether a label editor is open.
    bool Editing() const { return editing_ != nullptr || state() == EditingState; }

    // Item deletions under way for the length of the scope: the selection is checked once they
    // end, not at each item.
    QScopedValueRollback<int> DeletionsUnderWay() {
        return QScopedValueRollback<int>(deleting_, deleting_ + 1);
    }
    void CheckSelection();
    // An item reports its deletion, before Qt takes it out of the view.
    void ItemDying(Item* item);
    // Deletes an item of this control, or one that has none (owner none).
    static void DeleteItem(TItemView* owner, Item* item);
    // Opens the label editor of item (making it the selected one); false when refused.
    bool EditLabel(Item* item);
    void ClearItems();
    void SetEditDelegate(ItemEditDelegate* delegate); // a child of this control

    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend Item;

    // Takes every item out, each reporting its deletion.
    virtual void RemoveAll() = 0;
    // The derived control's deletion hook (NodeDeleted, ItemDeleted).
    virtual void DeletionReported(Item* item) = 0;

    void ReleaseRecord(Item* item);
    void EditCommitted(const QModelIndex& index, const QString& text);
    void UpdateEditTriggers();

    FreeNotifier notified_; // FreeNotification's watch list
    bool readOnly_ = false;
    bool destroying_ = false;
    int deleting_ = 0;
    Item* lastSelected_ = nullptr;
    bool selectionLost_ = false; // the reported item was deleted: the next check reports a change
    Item* editing_ = nullptr;
    // A click on the selected label edits it once no double click has followed.
    QBasicTimer delayedEdit_;
    EditTrigger lastTrigger_ = NoEditTriggers;
    void (*releaseRecord_)(void* record) = nullptr;
    ItemEditDelegate* delegate_ = nullptr;
};

} // namespace gui
