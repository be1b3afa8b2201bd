// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Screen.h"

#include <QCursor>
#include <QGuiApplication>

namespace gui {

namespace {
Cursor current = crDefault;
}

void Screen::SetCursor(Cursor cursor) {
    if (cursor == current)
        return;
    // Qt keeps a stack of override cursors; this layer keeps at most one on it.
    if (current != crDefault)
        QGuiApplication::restoreOverrideCursor();
    if (cursor != crDefault)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    current = cursor;
}

Cursor Screen::GetCursor() { return current; }

} // namespace gui
