#pragma once

#include <QString>

namespace ferrow::app {

// A colour of the palette by its name (a property of the QML palette, e.g.
// "ferrowSage"; "clear" for none) at an opacity.
struct PaletteColor {
    QString role;
    double opacity = 1.0;

    static PaletteColor clear() { return {QStringLiteral("clear"), 0.0}; }
    bool operator==(const PaletteColor&) const = default;
};

}  // namespace ferrow::app
