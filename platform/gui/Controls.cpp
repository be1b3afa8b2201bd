#include "gui/Controls.h"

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
