/*
 * Works out the popover's size and top-left corner from the screen's available area and the tray
 * icon, with no state of its own.
 */
#include "app/core/shell/PopoverGeometry.h"

#include <algorithm>

namespace ferrow::app {

QSize PopoverGeometry::size(std::optional<QRect> available) {
    if (!available || available->isEmpty()) return {width, heightWithoutScreen};
    return {width, std::max(1, available->height() - screenMargin)};
}

QPoint PopoverGeometry::position(QSize size, std::optional<QRect> trayIcon, std::optional<QRect> available) {
    if (!available || available->isEmpty()) {
        if (trayIcon && trayIcon->isValid()) return {trayIcon->center().x() - size.width() / 2, trayIcon->bottom() + 1};
        return {0, 0};
    }
    const QRect area = *available;
    // QRect::right() and bottom() are the last pixel inside, hence the + 1. The inner max keeps
    // the upper bound from falling below the lower one, which std::clamp requires, when the
    // popover is larger than the area; it then sticks to the left or top edge.
    auto clampX = [&](int x) { return std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width())); };
    auto clampY = [&](int y) { return std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height())); };
    if (trayIcon && trayIcon->isValid() && !trayIcon->isEmpty()) {
        const int x = clampX(trayIcon->center().x() - size.width() / 2);
        // A panel at the top opens downwards, one at the bottom upwards.
        const bool upperHalf = trayIcon->center().y() < area.center().y();
        const int y = upperHalf ? trayIcon->bottom() + 1 : trayIcon->top() - size.height();
        return {x, clampY(y)};
    }
    return {clampX(area.right() + 1 - size.width()), area.top()};
}

}  // namespace ferrow::app
