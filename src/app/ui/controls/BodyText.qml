import QtQuick
import Ferrow

// Running text: the theme's family at body size.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize
    color: Theme.colors.textPrimary
}
