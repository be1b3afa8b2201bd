// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tree and list bases share besides their items: the automatic-sorting setting, and how
// a control hears that a component it refers to (a linked control) is going away.

#include <functional>

#include <QHash>
#include <QMetaObject>

class QObject;

namespace gui {

enum TSortType { stNone, stText };
enum TOperation { opInsert, opRemove };

// A watch list of components: when one of them is destroyed, it leaves the list and the removed
// function is called with it (from QObject's destructor, so only its address may be used).
class FreeNotifier {
public:
    explicit FreeNotifier(std::function<void(QObject* component)> removed);
    ~FreeNotifier();
    FreeNotifier(const FreeNotifier&) = delete;
    FreeNotifier& operator=(const FreeNotifier&) = delete;

    void Add(QObject* component); // once per component, however often it is added
    void Remove(QObject* component);
    bool Contains(QObject* component) const { return watched_.contains(component); }

private:
    std::function<void(QObject*)> removed_;
    QHash<QObject*, QMetaObject::Connection> watched_;
};

} // namespace gui
