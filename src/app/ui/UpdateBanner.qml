import QtQuick
import Ferrow

// Stand-in for the application-update banner: a strip while an update is
// available.
Rectangle {
    property bool updateAvailable: false
    visible: updateAvailable
    implicitHeight: updateAvailable ? 32 : 0
    color: Theme.faded(Theme.colors.ferrowSage, 0.15)
    Text {
        anchors.centerIn: parent
        text: qsTr("UpdateBanner")
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.colors.textPrimary
    }
}
