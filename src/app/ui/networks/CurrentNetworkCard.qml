import QtQuick
import QtQuick.Layouts
import Ferrow

// The network this computer is on now, whether it is trusted, and "Trust".
ColumnLayout {
    id: card
    property string ssid
    property bool isOnWiFi: false
    property bool isEnterprise: false
    property bool isTrusted: false
    property bool isLocationAuthorized: true
    property bool isLocked: false
    signal trustNetwork(string name)

    readonly property bool named: ssid !== ""
    readonly property color tint: named ? (isTrusted ? Theme.colors.sage : "#3b82f6")
                                        : (isOnWiFi ? Theme.orange : Theme.colors.textSecondary)
    spacing: 8

    PaneSection { text: qsTr("Current Network") }
    PaneCard {
        Layout.fillWidth: true
        implicitHeight: row.implicitHeight + 24
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Rectangle {
                width: 36; height: 36; radius: 18
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.15)
                Icon {
                    anchors.centerIn: parent
                    size: 18
                    color: card.tint
                    name: card.named ? (card.isTrusted ? "wifi" : "wifi.exclamationmark")
                                     : (card.isOnWiFi ? "wifi.exclamationmark" : "wifi.slash")
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                BodyText {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    // Beside the icon in a right-to-left page too.
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    text: card.named ? card.ssid : (card.isOnWiFi ? qsTr("Connected to Wi-Fi") : qsTr("Not connected to Wi-Fi"))
                    font.weight: card.named || card.isOnWiFi ? Font.Medium : Font.Normal
                    color: card.named || card.isOnWiFi ? Theme.colors.textPrimary : Theme.colors.textSecondary
                }
                Row {
                    visible: card.named
                    spacing: 6
                    PaneBadge { visible: card.isEnterprise; text: qsTr("Enterprise"); tint: Theme.purple }
                    PaneBadge { visible: card.isTrusted; text: qsTr("Trusted"); tint: Theme.colors.sage }
                    CaptionText {
                        visible: !card.isLocationAuthorized
                        text: qsTr("Location Required")
                        font.pixelSize: 10
                        color: Theme.orange
                    }
                }
                CaptionText {
                    visible: !card.named
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: !card.isOnWiFi ? qsTr("Connect to a Wi-Fi network to use trusted networks")
                        : !card.isLocationAuthorized ? qsTr("Grant location access to see network name and enable trusted network detection")
                        : qsTr("Network name unavailable \u2014 this may be a hidden network")
                    color: !card.isOnWiFi ? Theme.colors.textTertiary
                         : !card.isLocationAuthorized ? Theme.orange : Theme.colors.textSecondary
                }
            }
            PaneButton {
                objectName: "trustCurrentButton"
                visible: card.named && !card.isTrusted
                enabled: !card.isLocked && card.isLocationAuthorized
                small: true
                text: qsTr("Trust")
                onClicked: card.trustNetwork(card.ssid)
            }
        }
    }
}
