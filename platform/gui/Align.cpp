// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Align.h"

#include <QEvent>
#include <QObject>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace gui {

namespace {

// Docks child widgets against their parent's edges without a QLayout. The chosen edge is stored as
// a dynamic property on each control, so no table has to be kept in step with widget lifetimes.
// SetAlign records it, puts one event filter on the parent and lays out at once; the filter then
// calls Realign when the parent resizes or loses a child.
constexpr const char* kAlignProperty = "gui.align";
constexpr const char* kFilterName = "gui.alignFilter";

// Watches a parent for the events that change where its aligned children belong.
class AlignFilter : public QObject {
public:
    explicit AlignFilter(QWidget* parent) : QObject(parent) {
        setObjectName(QString::fromLatin1(kFilterName));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::ChildRemoved:
            if (auto* widget = qobject_cast<QWidget*>(watched))
                Realign(widget);
            break;
        default:
            break;
        }
        // False lets the parent still handle the event itself.
        return false;
    }
};

void watchParent(QWidget* parent) {
    // The lookup by name keeps it to one filter per parent, however many children are aligned.
    if (parent->findChild<AlignFilter*>(QString::fromLatin1(kFilterName),
                                        Qt::FindDirectChildrenOnly))
        return;
    auto filter = std::make_unique<AlignFilter>(parent);
    parent->installEventFilter(filter.get());
    filter.release(); // the parent owns it from here on
}

} // namespace

// The edge travels with the control but the filter stays on the parent, so after a reparent call
// this again.
void SetAlign(QWidget* control, Align align) {
    control->setProperty(kAlignProperty, int(align));
    if (QWidget* parent = control->parentWidget()) {
        watchParent(parent);
        Realign(parent);
    }
}

Align GetAlign(const QWidget* control) {
    const QVariant value = control->property(kAlignProperty);
    return value.isValid() ? Align(value.toInt()) : Align::None;
}

void Realign(QWidget* parent) {
    if (!parent)
        return;
    QRect rest = parent->contentsRect();
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Edges form the outer loop, so top and bottom strips span the full width whatever the child
    // order; siblings on one edge stack in child order.
    for (Align edge : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        for (QWidget* child : children) {
            // A control hidden on purpose takes no room; one merely not shown yet does.
            const bool hidden =
                child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
            if (child->isWindow() || hidden || GetAlign(child) != edge)
                continue;
            QRect place = rest;
            switch (edge) {
            case Align::Top:
                place.setHeight(child->height());
                // QRect's bottom() is top + height - 1, hence the + 1: a 20-high child at top 0
                // ends at 19 and the rest starts at 20.
                rest.setTop(place.bottom() + 1);
                break;
            case Align::Bottom:
                place.setTop(rest.bottom() + 1 - child->height());
                rest.setBottom(place.top() - 1);
                break;
            case Align::Left:
                place.setWidth(child->width());
                rest.setLeft(place.right() + 1);
                break;
            case Align::Right:
                place.setLeft(rest.right() + 1 - child->width());
                rest.setRight(place.left() - 1);
                break;
            // Client takes nothing from rest, so several client children overlap in the same area.
            case Align::Client:
            case Align::None:
                break;
            }
            // Once the strips have used up the room, rest can turn negative in size; clamp to
            // zero.
            place.setWidth(std::max(0, place.width()));
            place.setHeight(std::max(0, place.height()));
            if (child->geometry() != place)
                child->setGeometry(place);
        }
    }
}

} // namespace gui
