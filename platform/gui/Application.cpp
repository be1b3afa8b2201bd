// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Application.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/Controls.h"
#include "gui/Text.h"

namespace gui {

namespace {

struct GuardState {
    QString title;
    int depth = 0;
    std::vector<QPointer<QWidget>> pendingCloses;
    std::vector<Application::ErrorWording> wordings;
};

GuardState& guardState() {
    static GuardState state;
    return state;
}

// Closes the windows whose close request waited; a window closed meanwhile is skipped.
void runPendingCloses() {
    auto windows = std::move(guardState().pendingCloses);
    guardState().pendingCloses.clear();
    for (const auto& window : windows) {
        if (window)
            window->close();
    }
}

class DepthScope {
public:
    DepthScope() { ++guardState().depth; }
    ~DepthScope() { --guardState().depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

} // namespace

namespace {

// Set while QT_NO_GLIB is this program's choice, not the user's.
bool& eventLoopChosenHere() {
    static bool chosen = false;
    return chosen;
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt has read the choice; the programs this one starts (the opener of a file) make their own.
    if (std::exchange(eventLoopChosenHere(), false))
        qunsetenv("QT_NO_GLIB");
}

void Application::ChooseEventLoop() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
        eventLoopChosenHere() = true;
    }
}

Application::~Application() = default;

void Application::SetTitle(const QString& title) {
    guardState().title = title;
    QGuiApplication::setApplicationDisplayName(title);
}

QString Application::Title() {
    return guardState().title;
}

void Application::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

// The windows a FramePacedPainting runs for, innermost last; null once a window has gone.
std::vector<QPointer<QWidget>>& pacedWindows() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

void FitLabels(QWidget& window) {
    for (Label* label : window.findChildren<Label*>())
        label->FitPending();
}

} // namespace

FramePacedPainting::FramePacedPainting(QWidget& window)
    : window_(&window), wasEnabled_(window.updatesEnabled()) {
    pacedWindows().emplace_back(&window);
}

FramePacedPainting::~FramePacedPainting() {
    auto& windows = pacedWindows();
    const auto mine = std::find(windows.rbegin(), windows.rend(), window_);
    if (mine != windows.rend())
        windows.erase(std::next(mine).base());
    if (window_) {
        FitLabels(*window_);
        window_->setUpdatesEnabled(wasEnabled_);
    }
}

bool FramePacedPainting::Paces(const QWidget& widget) {
    for (const QPointer<QWidget>& window : pacedWindows()) {
        if (window && (window == &widget || window->isAncestorOf(&widget)))
            return true;
    }
    return false;
}

void FramePacedPainting::Step() {
    // A frame of a 60 Hz screen.
    constexpr std::chrono::microseconds frame{16000};
    if (!window_ || !wasEnabled_ || std::chrono::steady_clock::now() - lastPaint_ < frame) {
        Application::ProcessMessages();
        return;
    }
    // Turning updates on again asks for a paint of the whole window, which these messages do.
    FitLabels(*window_);
    window_->setUpdatesEnabled(true);
    Application::ProcessMessages();
    if (window_)
        window_->setUpdatesEnabled(false);
    lastPaint_ = std::chrono::steady_clock::now();
}

bool Application::Guard(const std::function<void()>& handler) {
    bool completed = false;
    {
        DepthScope scope;
        try {
            if (handler)
                handler();
            completed = true;
        } catch (...) {
            // The box is shown before the depth drops, so a close request made while it is up
            // also waits for it.
            ShowError(std::current_exception());
        }
    }
    if (guardState().depth == 0)
        runPendingCloses();
    return completed;
}

bool Application::Busy() {
    return guardState().depth > 0;
}

void Application::CloseWhenIdle(QWidget* window) {
    if (!window)
        return;
    if (!Busy()) {
        window->close();
        return;
    }
    for (const auto& pending : guardState().pendingCloses) {
        if (pending == window)
            return;
    }
    guardState().pendingCloses.emplace_back(window);
}

void Application::AddErrorWording(ErrorWording wording) {
    guardState().wordings.push_back(std::move(wording));
}

QString Application::DescribeError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const auto& wordings = guardState().wordings;
        for (auto it = wordings.rbegin(); it != wordings.rend(); ++it) {
            if (auto text = (*it)(e))
                return *text;
        }
        // A message of several lines keeps them; each line is shown as a name would be.
        const std::string_view message(e.what());
        QString text;
        for (std::size_t start = 0;;) {
            const std::size_t end = message.find('\n', start);
            text += DisplayText(message.substr(start, end - start));
            if (end == std::string_view::npos)
                return text;
            text += QLatin1Char('\n');
            start = end + 1;
        }
    } catch (...) {
        return QCoreApplication::translate("gui::Application", "原因不明のエラーが発生しました。");
    }
}

void Application::ShowError(std::exception_ptr error) {
    QMessageBox box(QMessageBox::Critical, Title(), DescribeError(error), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowError(std::current_exception());
        return false;
    }
}

} // namespace gui
