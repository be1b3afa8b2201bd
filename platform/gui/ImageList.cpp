// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ImageList.h"

#include <QPainter>
#include <QPixmap>
#include <QSize>

namespace gui {

QIcon OverlaidIcon(const QIcon& icon, const QIcon& overlay, const QSize& size) {
    if (overlay.isNull() || icon.isNull() || !size.isValid())
        return icon;
    QIcon result;
    for (const QSize& each : {size, size * 2}) {
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Selected}) {
            QPixmap pixmap = icon.pixmap(each, mode);
            if (pixmap.isNull())
                continue;
            // pixmap() may hand back a smaller picture than asked for: draw on one of full size.
            QPixmap canvas(each);
            // A new QPixmap starts with undefined pixels, which would show through the icon's
            // transparent parts.
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.drawPixmap(QRect(QPoint(0, 0), each), pixmap);
            // On a 16 x 16 canvas the overlay is 8 x 8, with its top at 16 - 8 = 8.
            const QSize small = each / 2;
            painter.drawPixmap(QRect(QPoint(0, each.height() - small.height()), small),
                               overlay.pixmap(small, mode));
            // The painter lets go of the canvas before the icon shares its pixels.
            painter.end();
            result.addPixmap(canvas, mode);
        }
    }
    // The result is empty when every pixmap the icon gave was null.
    return result.isNull() ? icon : result;
}

} // namespace gui
