import QtQuick
import Ferrow

// Secondary detail under or beside other text: the theme's family at caption size.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.captionSize
    color: Theme.colors.textSecondary
}
