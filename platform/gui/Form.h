// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

namespace gui {

// A top-level window whose events run inside the application's guard. A request to close it
// (its frame's close box, Close, or the desktop) made while a guarded handler runs waits until
// that handler has returned; the handler learns of it (CloseWaiting, OnCloseWaiting) so that a
// long one can end early instead of keeping the person waiting.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // The form's events. Each runs in the guard: an error shows the standard error box.
    std::function<void()> OnCreate; // fired once by Create, when the derived form is built
    std::function<void()> OnResize;
    std::function<void()> OnClose; // the close goes ahead unless it fails
    // A close request has come while a handler runs and waits for it to return; fired once,
    // inside that handler (which sees CloseWaiting() from then on).
    std::function<void()> OnCloseWaiting;

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    QString Caption() const { return windowTitle(); }
    // The frame's top-left corner on the screen and the size of the client area (the layout's
    // outer size is a frame's business, which the desktop adds around the client area).
    void SetBounds(int left, int top, int clientWidth, int clientHeight);
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    // Paints the whole window and its controls now, not when the event loop next runs.
    void Repaint() { repaint(); }
    // The program's own close: it ends the run where the handler asking for it wants, so it is
    // no request that the running handler should stop for.
    void Close();
    // Whether a close request waits for the running handler (it then closes the window).
    bool CloseWaiting() const { return closeWaiting_; }

protected:
    void Create();
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool closeWaiting_ = false;
    bool closingItself_ = false;
};

} // namespace gui
