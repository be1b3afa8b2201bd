// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Component.h"

#include <utility>

#include <QObject>

namespace gui {

FreeNotifier::FreeNotifier(std::function<void(QObject*)> removed) : removed_(std::move(removed)) {}

FreeNotifier::~FreeNotifier() {
    // The connections have no context object that would end them: end them here, so that a
    // component outliving its watcher reaches nothing.
    for (const QMetaObject::Connection& connection : std::as_const(watched_))
        QObject::disconnect(connection);
}

void FreeNotifier::Add(QObject* component) {
    if (!component || watched_.contains(component))
        return;
    watched_.insert(component,
                    QObject::connect(component, &QObject::destroyed, [this](QObject* gone) {
                        watched_.remove(gone);
                        if (removed_)
                            removed_(gone);
                    }));
}

void FreeNotifier::Remove(QObject* component) {
    if (auto it = watched_.find(component); it != watched_.end()) {
        QObject::disconnect(*it);
        watched_.erase(it);
    }
}

} // namespace gui
