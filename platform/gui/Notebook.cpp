// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Notebook.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QStyleHints>

#include <cstdlib>
#include <stdexcept>

#include "gui/Align.h"

namespace gui {

Notebook::Notebook(QWidget* parent) : QStackedWidget(parent) {
    // Every mouse button event of the application passes here, to know when the last click was.
    // A filter goes away with its object.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    connect(this, &QStackedWidget::currentChanged, this,
            [this] { pageShownTime_ = lastButtonTime_; });
}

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

bool Notebook::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto& press = static_cast<const QInputEvent&>(*event);
        lastButtonTime_ = press.timestamp();
        if (pressTooSoon(watched, press))
            return true; // the button never goes down, so its release clicks nothing
        break;
    }
    case QEvent::MouseButtonRelease:
        lastButtonTime_ = static_cast<const QInputEvent*>(event)->timestamp();
        break;
    default:
        break;
    }
    return QStackedWidget::eventFilter(watched, event);
}

bool Notebook::pressTooSoon(QObject* receiver, const QInputEvent& press) const {
    if (!pageShownTime_)
        return false;
    const auto* button = qobject_cast<const QAbstractButton*>(receiver);
    const QWidget* page = currentWidget();
    if (!button || !page || !page->isAncestorOf(button))
        return false;
    // Either way round: the clock of the window system may wrap, and a press that was made
    // before the page changed was not aimed at this page either.
    const qint64 since = qint64(press.timestamp() - *pageShownTime_);
    return std::abs(since) < QGuiApplication::styleHints()->mouseDoubleClickInterval();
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
