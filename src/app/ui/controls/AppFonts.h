#pragma once

#include <QString>

namespace ferrow::app {

// The fonts the interface draws with: DejaVu Sans (Noto where DejaVu has no
// glyph, through fontconfig) for text and the Material Icons font for symbols.
class AppFonts {
public:
    static constexpr const char* textFamily = "DejaVu Sans";
    static constexpr const char* iconFamily = "Material Icons";
    static constexpr const char* iconFontFile = FERROW_MATERIAL_ICONS_FONT_PATH;

    // Reads the system's fonts and registers the icon font with the
    // application (once); any thread (the start-up does it on a worker while
    // the services start). False when the icon font file could not be loaded.
    static bool load();
    // The default text font of the windows made after this; main thread.
    static void setDefaultFont();
    // Both, on the main thread.
    static bool install();
};

}  // namespace ferrow::app
