#pragma once

#include <QColor>
#include <QImage>

#include "app/core/shell/MenuBarIconState.h"

namespace ferrow::app {

// The status item's icon drawn into an image, since a tray icon has no
// layers or template recolouring and the panel's colour is unknown (it is
// not the desktop's colour scheme: GNOME's top bar stays dark in light
// mode). So every part is drawn to read on a dark and on a light panel: the
// "MenuBarIcon" artwork, 18 × 18 pt at `scale` pixels per pt, filled with a
// mid-tone (at least 3 : 1 against dark grey and 4 : 1 against white) and edged with a
// 1 pt dark outline; marks are white with the same outline.
// normal: the shield in sage; attention (protection works, something asks
// for the user): the sage shield with a blue badge on its top right corner,
// as notifications are marked; preparing: in amber; paused: in grey with a
// diagonal slash (cutting through the shape) from the top right to the
// bottom left; checking: in grey with three white dots across the middle
// (inside the shape, without an outline); failed (protection on and
// protecting nothing): in the error red with a bold exclamation mark down
// the middle, so that it reads as a warning at 16 px and apart from the
// green shield without telling red from green. Nothing lies behind the
// shape (no tint: a coloured square reads as a smudge on a dark panel); the
// flash overlay (red at 15 %, corner radius 4) lies over everything.
struct MenuBarIconPainter {
    static constexpr int points = 18;

    // The shield's fill in a state.
    static QColor bodyColor(MenuBarIconState state);
    // The outline around the shield and the marks, and the marks' colour.
    static QColor outlineColor();
    static QColor markColor();
    // The attention badge's fill.
    static QColor badgeColor();

    static QImage render(MenuBarIconState state, bool flashing, int scale);
    // The artwork alone, in `color`; null when the resource is missing.
    static QImage artwork(int pixels, const QColor& color);
};

}  // namespace ferrow::app
