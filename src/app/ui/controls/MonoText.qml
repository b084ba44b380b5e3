import QtQuick
import Ferrow

// Digits and names that line up: the monospaced family at caption size.
Text {
    font.family: Theme.monoFontFamily
    font.pixelSize: Theme.captionSize
    color: Theme.colors.textSecondary
}
