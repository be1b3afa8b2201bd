// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/StatusBar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <qdrawutil.h>

namespace gui {

namespace {
constexpr int kGap = 2;     // between two panels
constexpr int kPadding = 2; // between a panel's edge and its text
} // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {}

StatusBar::~StatusBar() = default;

void StatusBar::AddPanel(int width) {
    panels_.push_back(Panel{width, QString()});
    // The whole bar is repainted because the panel that was last until now shrinks back to its own
    // width.
    update();
}

QRect StatusBar::PanelRect(int index) const {
    if (index < 0 || index >= PanelCount())
        return {};
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += panels_[std::size_t(i)].width + kGap;
    int right = left + panels_[std::size_t(index)].width;
    // With panels of 100 and 50 in a bar 300 wide without a grip, the second starts at 102 and its
    // right becomes max(152, 300) = 300. In a bar too narrow for the panels, the last one keeps
    // its own width and runs past the edge.
    if (index == PanelCount() - 1) {
        const int gripWidth =
            isSizeGripEnabled() ? style()->pixelMetric(QStyle::PM_SizeGripSize) : 0;
        right = std::max(right, width() - gripWidth);
    }
    // QRect's corner points are inclusive, hence the - 1 on both ends.
    return QRect(QPoint(left, 2), QPoint(right - 1, height() - 1));
}

void StatusBar::SetPanelText(int index, const QString& text) {
    if (index < 0 || index >= PanelCount())
        return;
    // Emitted before the text is stored, so a directly connected slot still reads the old one from
    // PanelText. The reference into panels_ is taken only afterwards, as a slot that adds a panel
    // may move the elements.
    emit panelTextSet(index, text);
    Panel& panel = panels_[std::size_t(index)];
    if (panel.text == text)
        return;
    panel.text = text;
    update(PanelRect(index));
    emit panelTextChanged(index, text);
}

QString StatusBar::PanelText(int index) const {
    if (index < 0 || index >= PanelCount())
        return {};
    return panels_[std::size_t(index)].text;
}

QRect StatusBar::textRect(int index) const {
    // The extra 1 on each side is the frame line that paintEvent draws: a panel 100 wide leaves 94
    // for its text.
    return PanelRect(index).adjusted(kPadding + 1, 1, -kPadding - 1, -1);
}

QString StatusBar::ShownPanelText(int index) const {
    if (index < 0 || index >= PanelCount())
        return {};
    return fontMetrics().elidedText(panels_[std::size_t(index)].text, Qt::ElideRight,
                                    textRect(index).width());
}

bool StatusBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < PanelCount(); ++i) {
            if (!PanelRect(i).contains(help->pos()))
                continue;
            const QString& text = panels_[std::size_t(i)].text;
            // Only a shortened text gets a tooltip; over a gap or a text shown whole, any open
            // tooltip is hidden.
            if (ShownPanelText(i) != text) {
                QToolTip::showText(help->globalPos(), text, this, PanelRect(i));
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QStatusBar::event(event);
}

void StatusBar::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    for (int i = 0; i < PanelCount(); ++i) {
        const QRect rect = PanelRect(i);
        qDrawShadePanel(&painter, rect, palette(), true, 1);
        const QRect text = textRect(i);
        painter.setClipRect(text);
        painter.setPen(palette().color(QPalette::WindowText));
        // A text the panel cannot hold ends in "…", not cut off mid-character.
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         ShownPanelText(i));
        // Without this the next panel's frame would be clipped to this panel's text area.
        painter.setClipping(false);
    }
}

} // namespace gui
