import QtQuick
import Ferrow

// Stand-in for the update status strip at the bottom of both surfaces.
Rectangle {
    implicitHeight: 24
    color: Theme.colors.controlBackground
    Text {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("UpdateStatusBar")
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.colors.textTertiary
    }
}
