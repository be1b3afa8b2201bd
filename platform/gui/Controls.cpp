// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Controls.h"

#include "gui/Application.h"

#include <QCoreApplication>
#include <QEvent>

namespace gui {

Label::Label(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fit();
}

Label::~Label() = default;

void Label::SetCaption(const QString& caption) {
    // A new text asks the parent for a layout pass through the event queue unless the label's
    // size is fixed; between the frames of a fast loop, which fits the label at the frame's step
    // anyway, the label holds its size, so the loop's every step does not post a message.
    const bool paced = autoSize_ && isVisible() && FramePacedPainting::Active();
    if (paced)
        holdSize();
    setText(caption);
    if (!autoSize_)
        return;
    // Shaping the text for its size costs more than a fast loop's step (a scan names every file
    // here): a shown label fits once, before the next paint, however often its text changed.
    if (!isVisible()) {
        fit();
        return;
    }
    if (paced) {
        fitPending_ = true; // fitted by the frame's step, before it paints
        return;
    }
    if (!fitPosted_) {
        fitPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest), Qt::HighEventPriority);
    }
}

bool Label::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && fitPosted_) {
        fitPosted_ = false;
        fitPending_ = false;
        fit();
        return true;
    }
    return QLabel::event(event);
}

void Label::FitPending() {
    if (!fitPending_)
        return;
    fitPending_ = false;
    fit();
}

void Label::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    fit();
}

void Label::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

void Label::fit() {
    releaseSize();
    if (autoSize_)
        resize(sizeHint());
}

void Label::holdSize() {
    if (held_)
        return;
    held_ = true;
    heldMinimum_ = minimumSize();
    heldMaximum_ = maximumSize();
    setFixedSize(size());
}

void Label::releaseSize() {
    if (!held_)
        return;
    held_ = false;
    setMinimumSize(heldMinimum_);
    setMaximumSize(heldMaximum_);
}

Panel::Panel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
}

Panel::~Panel() = default;

ScrollBox::ScrollBox(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
}

ScrollBox::~ScrollBox() = default;

} // namespace gui
