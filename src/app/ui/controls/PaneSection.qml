import QtQuick
import Ferrow

// A section heading of the settings pages.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.captionSize
    font.weight: Font.Medium
    color: Theme.colors.textSecondary
}
