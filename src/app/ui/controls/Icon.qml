import QtQuick
import Ferrow

// A symbol by its name in the symbol table; an unknown name draws nothing.
Text {
    property string name
    property real size: 20

    text: Symbols.ligature(name)
    font.family: Theme.iconFontFamily
    font.pixelSize: size
    color: Theme.colors.textPrimary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
