#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace ferrow::app {

// The popover's size and place: 480 wide and as high as the available area
// of the screen minus 20 (780 without a screen), under (or over) the tray
// icon when the desktop tells where it is, else at the top-right corner of
// the available area; always kept inside that area.
struct PopoverGeometry {
    static constexpr int width = 480;
    static constexpr int heightWithoutScreen = 780;
    static constexpr int screenMargin = 20;

    static QSize size(std::optional<QRect> available);
    // The top-left corner.
    static QPoint position(QSize size, std::optional<QRect> trayIcon, std::optional<QRect> available);
};

}  // namespace ferrow::app
