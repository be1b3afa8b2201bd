// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStackedWidget>
#include <QStringList>

#include <optional>

class QInputEvent;

namespace gui {

// A stack of pages of which one shows at a time, each page addressed by its caption.
//
// A button of a page that has just been shown ignores a mouse press that comes within the
// platform's double-click interval of the click that changed the page: the second click of a
// double click on a button that moves on would otherwise press whatever button of the next page
// lies under the pointer.
class Notebook : public QStackedWidget {
    Q_OBJECT
public:
    explicit Notebook(QWidget* parent = nullptr);
    ~Notebook() override;

    // Adds the page at the end; the notebook becomes its parent. Captions are unique.
    void AddPage(const QString& caption, QWidget* page);
    QStringList Pages() const { return captions_; }
    QWidget* Page(const QString& caption) const; // null for an unknown caption

    // Shows the page with this caption; an unknown caption is a programming error and throws
    // std::out_of_range, leaving the page showing as it was.
    void SetActivePage(const QString& caption);
    QString ActivePage() const;

    // Sizes as the window's code sets them; an alignment (gui/Align.h) then takes precedence.
    void SetWidth(int width);
    void SetHeight(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pressTooSoon(QObject* receiver, const QInputEvent& press) const;

    QStringList captions_;
    // Times on the input events' clock: of the last mouse button event the application
    // delivered, and of the one before the page last changed (none before any click).
    std::optional<quint64> lastButtonTime_;
    std::optional<quint64> pageShownTime_;
};

} // namespace gui
