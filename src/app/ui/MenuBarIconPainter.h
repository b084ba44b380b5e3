#pragma once

#include <QColor>
#include <QImage>
#include <optional>

#include "app/core/MenuBarIconState.h"

namespace ferrow::app {

// The status item's icon drawn into an image, since a tray icon has no
// layers or template recolouring: the "MenuBarIcon" artwork in the given
// colour (the palette's window text), 18 × 18 pt at `scale` pixels per pt.
// preparing: the icon at opacity 0.55; paused: at 0.65 with a diagonal
// stroke from the top right to the bottom left; attention: shifted 1 pt to
// the left with an exclamation mark at x = w − 4. The attention tint lies
// behind, the flash overlay (red at 15 %, corner radius 4) over everything.
struct MenuBarIconPainter {
    static constexpr int points = 18;

    static QImage render(MenuBarIconState state, std::optional<IconTint> tint, bool flashing, int scale,
                         const QColor& color);
    // The artwork alone, in `color`; null when the resource is missing.
    static QImage artwork(int pixels, const QColor& color);
};

}  // namespace ferrow::app
