import QtQuick
import QtQuick.Layouts
import Ferrow

// One network of the scan: signal tint, security, "Trusted" or "Trust".
Item {
    id: row
    property string ssid
    property int rssi: -70
    property bool isSecure: false
    property bool isEnterprise: false
    property bool isAlreadyTrusted: false
    property bool isLocked: false
    signal trust()

    function signalColor(value) {
        if (value > 0 || value < -75) return Qt.rgba(Theme.colors.textSecondary.r, Theme.colors.textSecondary.g,
                                                     Theme.colors.textSecondary.b, 0.5)
        if (value >= -50) return Theme.colors.sage
        if (value >= -65) return Theme.colors.textPrimary
        return Theme.colors.textSecondary
    }

    implicitHeight: layout.implicitHeight + 16
    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Icon { name: "wifi"; size: 16; color: row.signalColor(row.rssi) }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            BodyText {
                Layout.fillWidth: true
                // Beside the icon in a right-to-left page too.
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                text: row.ssid
                font.weight: Font.Medium
            }
            Row {
                spacing: 4
                PaneBadge { visible: row.isEnterprise; text: qsTr("Enterprise"); tint: Theme.purple }
                Icon { visible: !row.isEnterprise && row.isSecure; name: "lock.fill"; size: 11; color: Theme.colors.textSecondary }
                PaneBadge { visible: row.isAlreadyTrusted; text: qsTr("Trusted") }
            }
        }
        PaneButton {
            objectName: "trustNearbyButton"
            visible: !row.isAlreadyTrusted
            enabled: !row.isLocked
            small: true
            kind: "secondary"
            text: qsTr("Trust")
            onClicked: row.trust()
        }
    }
}
