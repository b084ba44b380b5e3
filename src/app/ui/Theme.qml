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
    readonly property string iconFontFamily: "Material Icons"
    readonly property int titleSize: 22
    readonly property int headlineSize: 15
    readonly property int bodySize: 13
    readonly property int captionSize: 11

    readonly property int spacing: 12
    readonly property int cornerRadius: 10
}
