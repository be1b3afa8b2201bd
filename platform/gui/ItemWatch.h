#pragma once

// What the tree and list bases share about their items between Qt's events: which item was last
// reported as the selected one, which one has its label editor open, when an edit request opens
// an editor, and the scope helpers both use to mark an operation under way. An item that dies is
// forgotten, so that neither a deleted item nor another one made at its address is taken for it.

#include <utility>

#include <QAbstractItemView>

namespace gui {

// Sets a value for the length of a scope, whatever way the scope is left.
template <class T> class Rollback {
public:
    Rollback(T& target, T value) : target_(target), saved_(std::exchange(target, value)) {}
    ~Rollback() { target_ = saved_; }
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;

private:
    T& target_;
    T saved_;
};

// Counts an operation under way for the length of a scope.
class Counter {
public:
    explicit Counter(int& count) : count_(count) { ++count_; }
    ~Counter() { --count_; }
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;

private:
    int& count_;
};

// Whether a request to edit (QAbstractItemView::edit with this trigger) opens an editor now, so
// that the control is asked first: none opens while one is open already. A slow click only arms
// a timer that comes back with AllEditTriggers: it is asked then.
inline bool EditorOpens(QAbstractItemView::EditTrigger trigger,
                        QAbstractItemView::EditTriggers enabled, bool editing) {
    return !editing && trigger != QAbstractItemView::SelectedClicked &&
           (trigger == QAbstractItemView::AllEditTriggers || (enabled & trigger));
}

template <class Item> class ItemWatch {
public:
    // Whether the item selected now is a change to report: another item, none after one, or
    // any item after the reported one was deleted. Takes it as the reported one.
    bool SelectionChanged(Item* now) {
        if (now == lastSelected_ && !selectionLost_)
            return false;
        lastSelected_ = now;
        selectionLost_ = false;
        return true;
    }

    void EditOpened(Item* item) { editing_ = item; }
    // The item whose edit ends; none when no edit is open or the edited item was deleted.
    Item* TakeEditing() { return std::exchange(editing_, nullptr); }

    void Dying(const Item* item) {
        if (item == lastSelected_) {
            lastSelected_ = nullptr;
            selectionLost_ = true;
        }
        if (item == editing_)
            editing_ = nullptr;
    }

private:
    Item* lastSelected_ = nullptr;
    bool selectionLost_ = false; // the reported item was deleted: the next check reports a change
    Item* editing_ = nullptr;
};

} // namespace gui
