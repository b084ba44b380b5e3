#pragma once

#include <QColor>
#include <QImage>
#include <optional>

#include "app/core/foundation/ColorScheme.h"
#include "app/core/shell/MenuBarIconState.h"

namespace ferrow::app {

// The status item's icon drawn into an image, since a tray icon has no
// layers or template recolouring: the "MenuBarIcon" artwork, 18 × 18 pt at
// `scale` pixels per pt, in the glyph colour with a 1 pt outline in the
// outline colour, so it reads on a light and on a dark panel alike.
// preparing: the glyph at opacity 0.55 (its outline opaque, so a faded
// icon keeps its edge on any panel); paused: at 0.65 with a diagonal
// stroke (outlined, so it cuts through the shape) from the top right to the
// bottom left; attention: shifted 1 pt to the left with an exclamation mark
// at x = w − 4. The attention tint lies behind, the flash overlay (red at
// 15 %, corner radius 4) over everything.
struct MenuBarIconPainter {
    static constexpr int points = 18;

    struct Colors {
        QColor glyph;
        QColor outline;
    };
    // A light glyph with a dark outline, dark on light where the desktop
    // prefers light (its panels are light then); most panels are dark.
    static Colors colorsFor(std::optional<ColorScheme> scheme);

    static QImage render(MenuBarIconState state, std::optional<IconTint> tint, bool flashing, int scale,
                         const Colors& colors);
    // The artwork alone, in `color`; null when the resource is missing.
    static QImage artwork(int pixels, const QColor& color);
};

}  // namespace ferrow::app
