#pragma once

#include <QApplication>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace gui {

// For a loop that reports on every step: ProcessMessages at the first step and then whenever a
// screen frame has passed since the last time, nothing in between. A person sees one frame per
// screen refresh, so input waits no longer than a frame and the screen (painted by the message
// processing) is never older than one, while a step costs next to nothing. Asking the system
// whether anything is pending would itself cost more than a fast step, so the clock decides.
class PacedMessages {
public:
    void Process();
    // The next Process handles the messages again, as at a loop's start.
    void Restart() { started_ = false; }

private:
    bool started_ = false;
    std::chrono::steady_clock::time_point last_{};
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
