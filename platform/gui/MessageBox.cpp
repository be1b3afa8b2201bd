// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MessageBox.h"

#include <QMessageBox>

namespace gui {

namespace {

// Shows a modal Qt message box: the icon is translated, the button set chosen together with its
// escape button, and the button that ended the box mapped back to an Answer.
QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

Answer MessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                  Icon icon) {
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::NoButton, owner);
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        // Must follow setStandardButtons, since the escape button is looked up among those the box
        // already has.
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    // Runs a nested event loop: timers and other events are still handled before this returns, so
    // callers can be re-entered.
    box.exec();
    // The escape button stands for the close box too, so some button is always the answer.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Takes the Ok button, the one left over from the sets above.
    default:
        return Answer::Ok;
    }
}

} // namespace gui
