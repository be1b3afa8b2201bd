// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStatusBar>
#include <QString>

#include <vector>

namespace gui {

// A status bar of fixed-width panels side by side from the left; the last panel stretches to
// the right edge (to the size grip, when there is one).
class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    void AddPanel(int width);
    int PanelCount() const { return int(panels_.size()); }
    // The panel's place inside the bar, its sunken edge included.
    QRect PanelRect(int index) const;
    // Out-of-range indices are ignored (an empty text is read back).
    void SetPanelText(int index, const QString& text);
    QString PanelText(int index) const;
    // The text as the panel paints it: ending in "…" where the panel cannot hold it all (its
    // tooltip then shows the whole text).
    QString ShownPanelText(int index) const;

signals:
    // Every SetPanelText on a panel, the same text again included: a run that writes "0/0" after
    // each of three rows writes it three times.
    void panelTextSet(int index, const QString& text);
    // Only when the panel's text becomes a different one.
    void panelTextChanged(int index, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect textRect(int index) const;
    struct Panel {
        int width = 0;
        QString text;
    };
    std::vector<Panel> panels_;
};

} // namespace gui
