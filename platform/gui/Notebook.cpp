#include "gui/Notebook.h"

#include <stdexcept>

#include "gui/Align.h"

namespace gui {

Notebook::Notebook(QWidget* parent) : QStackedWidget(parent) {}

Notebook::~Notebook() = default;

void Notebook::AddPage(const QString& caption, QWidget* page) {
    if (captions_.contains(caption))
        throw std::invalid_argument("Notebook: a page with this caption exists already");
    addWidget(page);
    captions_.append(caption);
}

QWidget* Notebook::Page(const QString& caption) const {
    const auto index = captions_.indexOf(caption);
    return index < 0 ? nullptr : widget(int(index));
}

void Notebook::SetActivePage(const QString& caption) {
    QWidget* page = Page(caption);
    if (!page)
        throw std::out_of_range("Notebook: no page with the caption " + caption.toStdString());
    setCurrentWidget(page);
}

QString Notebook::ActivePage() const {
    const int index = indexOf(currentWidget());
    return index < 0 ? QString() : captions_.value(index);
}

void Notebook::SetWidth(int width) {
    resize(width, height());
    Realign(parentWidget());
}

void Notebook::SetHeight(int height) {
    resize(width(), height);
    Realign(parentWidget());
}

} // namespace gui
