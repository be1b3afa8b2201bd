/*
 * Polls every 5 ms from a timer, because a modal box blocks its caller in a nested event loop
 * where timers still fire.
 */
#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

ModalBoxes::ModalBoxes(QMessageBox::StandardButton answer) : answer_(answer) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalBoxes::poll);
    timer_.start();
}

ModalBoxes::~ModalBoxes() = default;

void ModalBoxes::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    // Marked before onShown runs: if the hook spins the event loop, poll fires again and must not
    // record or click the same box twice.
    box->setProperty("answered", true);
    boxes_.push_back(
        Box{box->windowTitle(), box->text(), box->icon(), box->parentWidget() != nullptr});
    if (onShown) {
        onShown(*box);
        if (!box->isVisible())
            return; // answered by onShown
    }
    QAbstractButton* button = box->button(answer_);
    if (!button)
        button = box->buttons().value(0);
    QTest::mouseClick(button, Qt::LeftButton);
}
