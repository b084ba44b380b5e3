pragma Singleton
import QtQuick
import Ferrow

// Colours, type and motion of every page, over the C++ Palette (FerrowPalette).
QtObject {
    readonly property FerrowPalette colors: FerrowPalette
    readonly property bool dark: FerrowPalette.dark
    readonly property bool reduceMotion: FerrowPalette.reduceMotion
    // Hover, press, focus and state changes; at once when motion is reduced.
    readonly property int animationDuration: reduceMotion ? 0 : 150

    readonly property string fontFamily: "DejaVu Sans"
    // Simplified Chinese (DejaVu has no Han glyphs).
    readonly property string cjkFontFamily: "WenQuanYi Micro Hei"
    // The family that draws `text`: the Chinese one for text with Han characters.
    function familyFor(text) { return /[\u3400-\u9fff]/.test(text) ? cjkFontFamily : fontFamily }
    readonly property string iconFontFamily: "Material Icons"
    // Digits of one width (counters, times, domain names).
    readonly property string monoFontFamily: "DejaVu Sans Mono"
    readonly property int titleSize: 22
    readonly property int headlineSize: 15
    readonly property int bodySize: 13
    readonly property int captionSize: 11

    readonly property int spacing: 12
    readonly property int cornerRadius: 10

    // A palette colour given as {role, opacity} ("clear": none).
    function tone(spec) {
        if (!spec || spec.role === "clear") return "transparent"
        const c = colors[spec.role]
        return Qt.rgba(c.r, c.g, c.b, c.a * spec.opacity)
    }
    // A disabled filled control: a faint grey fill in a grey outline, with
    // its label in the secondary text colour (as the button rules say).
    readonly property color disabledFill: colors ? withAlpha(colors.textSecondary, 0.12) : "transparent"
    readonly property color disabledBorder: colors ? withAlpha(colors.textSecondary, 0.35) : "transparent"
    // `c` at `opacity`.
    function faded(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, c.a * opacity)
    }

    // The protection screens' status colours: deep in the light appearance
    // (white text on them and text in them read at 4.5 : 1), bright in the dark one.
    readonly property color amber: FerrowPalette.sand
    readonly property color blue: dark ? "#4fa4ff" : "#005cbf"
    readonly property color purple: dark ? "#da8fff" : "#8542a6"
    readonly property color red: dark ? "#ff756e" : "#b4251a"
    readonly property color orange: dark ? "#ff9f0a" : "#915000"
    // Text on a fill of colour `c`: white on deep fills, dark ink on bright ones
    // (whichever reads better; they read alike at a luminance of 0.179).
    readonly property color ink: "#0c1b12"
    function onFill(c) {
        function channel(v) { return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
        const luminance = 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
        return luminance > 0.179 ? ink : "white"
    }
    // Category rows and statistic cards.
    readonly property color cardBackground: dark ? Qt.rgba(0.15, 0.15, 0.15, 1) : Qt.rgba(0.878, 0.969, 0.98, 0.3)
    readonly property color statCardBackground: dark ? Qt.rgba(0.15, 0.15, 0.15, 1) : Qt.rgba(0.878, 0.969, 0.98, 0.5)
    readonly property color adultCardBackground: dark ? Qt.rgba(0.3, 0.1, 0.1, 1) : Qt.rgba(1.0, 0.894, 0.902, 1)

    // A colour role named by a model: "sage", "amber", "blue", "secondary", "slate", "slateDark", "green".
    function roleColor(role) {
        switch (role) {
        case "sage": return FerrowPalette.sage
        case "amber": return amber
        case "blue": return blue
        case "slate": return FerrowPalette.slate
        case "slateDark": return FerrowPalette.slateDark
        case "green": return FerrowPalette.green
        case "red": return red
        default: return FerrowPalette.textSecondary
        }
    }
    function withAlpha(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, c.a * alpha)
    }
}
