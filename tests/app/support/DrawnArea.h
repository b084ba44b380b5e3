#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QVariant>

namespace ferrow::test {

// Where an item and its visible descendants draw, in scene coordinates: a
// text by the lines it lays out (which may stand out of its box, or fill
// only part of it), any other item by its box. Positioners and layouts do
// not clip, so a child pushed past its parent counts where it is.
inline QRectF drawnArea(QQuickItem* item) {
    if (!item || !item->isVisible() || item->opacity() <= 0) return {};
    QRectF area;
    if (item->inherits("QQuickText")) {
        const double width = item->property("contentWidth").toDouble();
        const double height = item->property("contentHeight").toDouble();
        // Text.AlignRight 2, AlignHCenter 4, as laid out for its direction.
        const int alignment = item->property("effectiveHorizontalAlignment").toInt();
        double left = 0;
        if (alignment == 2) left = item->width() - width;
        if (alignment == 4) left = (item->width() - width) / 2;
        area = item->mapRectToScene(QRectF(left, 0, width, height));
    } else if (item->childItems().isEmpty() && item->width() > 0 && item->height() > 0) {
        area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    for (QQuickItem* child : item->childItems()) {
        const QRectF inner = drawnArea(child);
        if (!inner.isEmpty()) area = area.isEmpty() ? inner : area.united(inner);
    }
    return area;
}

}  // namespace ferrow::test
