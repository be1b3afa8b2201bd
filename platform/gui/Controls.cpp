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
    setText(caption);
    if (!autoSize_)
        return;
    // Shaping the text for its size costs more than a fast loop's step (a scan names every file
    // here): a shown label fits once, before the next paint, however often its text changed.
    if (!isVisible()) {
        fit();
        return;
    }
    if (FramePacedPainting::Active()) {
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
    if (autoSize_)
        resize(sizeHint());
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
