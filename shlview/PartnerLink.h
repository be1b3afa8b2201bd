// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The link from one control to its partner (the tree's file list, the list's tree). The control
// asks the platform's free notification about the partner, so that ComponentRemoved tells it when
// the partner is destroyed; the link is then dropped, and reads as none even before that.

#include <QObject>
#include <QPointer>

#include "gui/Component.h"

namespace shlview {

template <class Partner> class PartnerLink {
public:
    Partner* get() const { return partner_; }
    operator Partner*() const { return partner_; }
    Partner* operator->() const { return partner_; }

    // Links control to partner (none: unlinks); the notification about the one linked before is
    // withdrawn.
    template <class Control> void Set(Control& control, Partner* partner) {
        if (notified_ && notified_ != partner)
            control.RemoveFreeNotification(notified_);
        partner_ = partner;
        notified_ = partner;
        if (partner)
            control.FreeNotification(partner);
    }

    // For ComponentRemoved: forgets the partner when it is the component going away.
    void Removed(QObject* component, gui::TOperation operation) {
        if (operation == gui::opRemove && component && component == notified_) {
            partner_ = nullptr;
            notified_ = nullptr;
        }
    }

private:
    QPointer<Partner> partner_;
    QObject* notified_ = nullptr; // compared against when the partner goes: by then only its
                                  // address is left
};

} // namespace shlview
