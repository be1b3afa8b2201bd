// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

#include <chrono>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace gui {

// For a long handler that lets the messages through after every step: every pending message is
// handled at each step, but the window is painted at most once a frame. A person sees one frame
// per screen refresh, and a paint of what changed costs more than a fast step. Between frames the
// window's updates are off; the scope turns them back on when it ends.
class FramePacedPainting {
public:
    explicit FramePacedPainting(QWidget& window);
    ~FramePacedPainting();
    FramePacedPainting(const FramePacedPainting&) = delete;
    FramePacedPainting& operator=(const FramePacedPainting&) = delete;

    // Handles the pending messages, painting what changed when a frame has passed since the
    // last paint (the first step always paints); the window's labels are fitted to their
    // captions first.
    void Step();
    // True while such a scope runs for the window that holds widget (its labels then take their
    // captions at the frame's step).
    static bool Paces(const QWidget& widget);

private:
    QPointer<QWidget> window_;
    bool wasEnabled_;
    std::chrono::steady_clock::time_point lastPaint_{};
};

// The application object: the title, the processing of pending messages, and the guard that every
// handler the platform calls runs in.
//
// The guard catches whatever leaves a handler, shows the standard error box and abandons the
// handler; no error crosses the Qt event loop. While a guarded handler runs (the long ones let
// messages through, so input keeps arriving), a request to close a window waits until the
// outermost handler has returned. The guard's state is process-wide and works under any
// QApplication, so controls can be tested without this class.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // Has the application object, made after this call, run Qt's own event loop rather than
    // GLib's, unless the user chose (QT_NO_GLIB set in the environment, to anything). The long
    // handlers let the pending messages through after every entry, 100,000 turns of the loop for
    // a large tree, and a turn of GLib's loop (its prepare, check and poll with their locks)
    // costs about a microsecond more than Qt's own. No part of this program needs GLib's loop:
    // no GTK dialog, no GLib event source. Making the application object takes the choice back out
    // of the environment, so that the programs this one starts choose their own.
    static void ChooseEventLoop();

    // The text of the task-bar button and the title of the standard error box.
    static void SetTitle(const QString& title);
    static QString Title();

    // Lets the platform handle every pending message: input, paint, timers, close requests.
    static void ProcessMessages();

    // Runs a handler. An error leaving it is shown in the standard error box and abandons the
    // handler. Returns whether the handler ran to its end.
    static bool Guard(const std::function<void()>& handler);
    // The handler wrapped in the guard, for connecting to a signal (its arguments are dropped).
    template <class Handler> static auto Guarded(Handler handler) {
        return [handler = std::move(handler)]() { Guard(handler); };
    }
    // Whether a guarded handler is running.
    static bool Busy();
    // Closes the window once no guarded handler runs (at once when none does).
    static void CloseWhenIdle(QWidget* window);

    // Words an error for the standard error box; nullopt leaves it to the next wording installed
    // before, and in the end to the error's own what() text.
    using ErrorWording = std::function<std::optional<QString>(const std::exception&)>;
    static void AddErrorWording(ErrorWording wording);
    static QString DescribeError(std::exception_ptr error);
    // The standard error box: the error's wording, the application's title, one OK button.
    static void ShowError(std::exception_ptr error);

    // The last resort for an event handler outside any guard (a control's own hook): the same
    // box, and the event counts as unhandled.
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace gui
