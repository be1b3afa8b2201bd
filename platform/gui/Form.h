// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

namespace gui {

// A top-level window whose events run inside the application's guard. A request to close it
// (its frame's close box, Close, or the desktop) made while a guarded handler runs waits until
// that handler has returned, so a long handler is never cut short.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // The form's events. Each runs in the guard: an error shows the standard error box.
    std::function<void()> OnCreate; // fired once by Create, when the derived form is built
    std::function<void()> OnResize;
    std::function<void()> OnClose; // the close goes ahead unless it fails

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    QString Caption() const { return windowTitle(); }
    // The frame's top-left corner on the screen and the size of the client area (the layout's
    // outer size is a frame's business, which the desktop adds around the client area).
    void SetBounds(int left, int top, int clientWidth, int clientHeight);
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    // Paints the whole window and its controls now, not when the event loop next runs.
    void Repaint() { repaint(); }
    void Close() { close(); }

protected:
    void Create();
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace gui
