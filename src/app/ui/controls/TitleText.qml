import QtQuick
import Ferrow

// A page or card title: the theme's family at title size, semibold.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.titleSize
    font.weight: Font.DemiBold
    color: Theme.colors.textPrimary
}
