import QtQuick
import QtQuick.Layouts
import Ferrow

// Why network names need location access; nothing once it is granted. On
// this desktop names are readable without it, so the banner only shows when
// a test setting says otherwise. "Open Settings" shows only where the
// desktop names a settings application.
Rectangle {
    id: banner
    // "notDetermined", "restricted", "denied", "authorizedAlways", "authorizedWhenInUse"
    property string status: "authorizedAlways"
    property bool canOpenSettings: false
    signal requestPermission()
    signal openSettings()

    readonly property bool asking: status === "notDetermined"
    readonly property bool refused: status === "restricted" || status === "denied"
    readonly property color tint: refused ? Theme.colors.ferrowError : Theme.orange
    visible: asking || refused
    implicitHeight: visible ? column.implicitHeight + 24 : 0
    radius: 8
    color: Theme.dark ? Qt.rgba(0.12, 0.12, 0.12, 1) : Qt.rgba(1.0, 0.95, 0.9, 0.5)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        RowLayout {
            spacing: 10
            Icon { name: banner.refused ? "location.slash.fill" : "location.fill"; size: 20; color: banner.tint }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                BodyText {
                    text: banner.refused ? qsTr("Location Access Denied") : qsTr("Location Permission Required")
                    font.weight: Font.DemiBold
                }
                CaptionText {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: banner.refused
                          ? qsTr("Wi-Fi network detection is disabled. To use trusted networks, enable location access for Ferrow in System Settings.")
                          : qsTr("Ferrow needs location access to identify Wi-Fi networks and automatically disable filtering on trusted networks.")
                }
            }
        }
        Row {
            spacing: 8
            PaneButton { visible: banner.asking; small: true; text: qsTr("Grant Permission"); onClicked: banner.requestPermission() }
            PaneButton {
                visible: banner.canOpenSettings
                small: true
                kind: "secondary"
                text: qsTr("Open Settings")
                onClicked: banner.openSettings()
            }
        }
    }
}
