#pragma once

#include <QStackedWidget>
#include <QStringList>

namespace gui {

// A stack of pages of which one shows at a time, each page addressed by its caption.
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

private:
    QStringList captions_;
};

} // namespace gui
