import QtQuick
import Ferrow

// Stand-in for the protection status strip of both headers; later work
// replaces it. Its services come from the surroundings; the domain
// estimate is optional.
Rectangle {
    property int totalDomainCount: 0
    implicitHeight: 36
    color: Theme.faded(Theme.colors.ferrowSage, 0.1)
    Text {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("ProtectionStatusBar") + " · " + parent.totalDomainCount.toLocaleString(Qt.locale(), "f", 0)
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.colors.textSecondary
    }
}
