// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Form.h"

#include <QCloseEvent>
#include <QResizeEvent>

#include <utility>

#include "gui/Application.h"

namespace gui {

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window) {}

Form::~Form() = default;

void Form::SetBounds(int left, int top, int clientWidth, int clientHeight) {
    move(left, top);
    resize(clientWidth, clientHeight);
}

void Form::Close() {
    const bool was = std::exchange(closingItself_, true);
    close();
    closingItself_ = was;
}

void Form::Create() {
    if (OnCreate)
        Application::Guard(OnCreate);
}

void Form::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (OnResize)
        Application::Guard(OnResize);
}

void Form::closeEvent(QCloseEvent* event) {
    if (Application::Busy()) {
        event->ignore();
        Application::CloseWhenIdle(this);
        if (!closingItself_ && !std::exchange(closeWaiting_, true) && OnCloseWaiting)
            OnCloseWaiting(); // inside the running handler's guard already
        return;
    }
    closeWaiting_ = false;
    if (!OnClose || Application::Guard(OnClose))
        event->accept();
    else
        event->ignore();
}

} // namespace gui
