import QtQuick
import Ferrow

// Stand-in for the unlock pad over the page area.
Rectangle {
    property QtObject lockManager: null
    objectName: "unlockSlideOver"
    color: Theme.faded(Theme.colors.windowBackground, 0.95)
    Text {
        anchors.centerIn: parent
        text: qsTr("UnlockSlideOverView")
        font.family: Theme.fontFamily
        font.pixelSize: Theme.headlineSize
        color: Theme.colors.textPrimary
    }
    TapHandler { onTapped: if (parent.lockManager) parent.lockManager.showUnlockSlideOver = false }
}
