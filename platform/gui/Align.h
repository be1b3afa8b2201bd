// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace gui {

// Docking of a control inside its parent's client area (the parent's contentsRect), as the
// window's layout gives it: controls docked at the top, bottom, left and right edges take their
// strip in that order, and a client-aligned control gets what is left. An aligned control keeps
// its place whenever its parent is resized or it is given a new size through Realign's callers:
// the alignment takes precedence over any size set on the control.
enum class Align { None, Top, Bottom, Left, Right, Client };

void SetAlign(QWidget* control, Align align);
Align GetAlign(const QWidget* control);
// Lays out the aligned children of the parent again. Children hidden on purpose take no room.
void Realign(QWidget* parent);

} // namespace gui
