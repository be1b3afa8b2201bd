// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Controls.h"

#include "gui/Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include <utility>

namespace gui {

Label::Label(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fit();
}

Label::~Label() = default;

void Label::SetCaption(const QString& caption) {
    // Between the frames of a fast loop the caption waits for the frame's step, which gives it to
    // the label and fits the label to it before it paints.
    if (autoSize_ && isVisible() && FramePacedPainting::Paces(*this)) {
        waitingCaption_ = caption;
        return;
    }
    waitingCaption_.reset();
    setText(caption);
    if (!autoSize_)
        return;
    // Shaping the text for its size costs more than a fast loop's step (a scan names every file
    // here): a shown label fits once, before the next paint, however often its text changed.
    if (!isVisible()) {
        fit();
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
        fit();
        return true;
    }
    // The whole caption as the tooltip, worked out when it is asked for: a label whose caption
    // changes for every file need not measure each one.
    if (event->type() == QEvent::ToolTip && ellipsis_ && toolTip().isEmpty()) {
        if (Elided())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void Label::SetEllipsis(bool ellipsis) {
    ellipsis_ = ellipsis;
    update();
}

bool Label::Elided() const {
    return ellipsis_ && fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QString Label::ShownText() const {
    if (!Elided())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void Label::paintEvent(QPaintEvent* event) {
    if (!Elided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine,
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

void Label::FitPending() {
    const std::optional<QString> caption = std::exchange(waitingCaption_, std::nullopt);
    if (!caption)
        return;
    holdSize(); // the fit that follows lays it out, not a request to the parent as well
    setText(*caption);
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
