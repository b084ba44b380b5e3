import QtQuick
import Ferrow

// A section or sheet heading: the theme's family at headline size, semibold.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.headlineSize
    font.weight: Font.DemiBold
    color: Theme.colors.textPrimary
}
