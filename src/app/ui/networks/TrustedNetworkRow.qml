import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// One network of the trusted list: its switch, "Connected", a remove action;
// under parental control the access points it counts on while locked, and
// the one this computer is on, when not among them, with "Confirm".
Item {
    id: row
    property string ssid
    property string bssid
    property bool networkEnabled: true
    property bool isCurrentNetwork: false
    property bool isLocked: false
    property string accessPoints
    property bool needsConfirmation: false
    property bool canConfirm: false
    property string confirmAccessPoint
    signal toggled(bool enabled)
    signal remove()
    signal confirm()

    // The switch position the row shows; follows the list when it changes.
    property bool isEnabled: networkEnabled
    property bool ready: false
    Component.onCompleted: { isEnabled = networkEnabled; ready = true }
    onNetworkEnabledChanged: {
        if (!ready || isEnabled === networkEnabled) return
        isEnabled = networkEnabled
        toggled(isEnabled)
    }
    function flip() {
        if (isLocked) return
        isEnabled = !isEnabled
        toggled(isEnabled)
    }

    implicitHeight: layout.implicitHeight + 16
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) menu.popup()
            else row.flip()
        }
        // The menu key opens what a right click does.
        FocusRing {
            onActivated: row.flip()
            Keys.onMenuPressed: menu.popup()
        }
    }
    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Icon { name: "wifi"; size: 16; color: row.isEnabled ? Theme.colors.sage : Theme.colors.textSecondary }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Row {
                Layout.fillWidth: true
                spacing: 6
                BodyText {
                    text: row.ssid
                    font.weight: Font.Medium
                    color: row.isEnabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
                }
                PaneBadge { visible: row.isCurrentNetwork; text: qsTr("Connected") }
            }
            CaptionText {
                Layout.fillWidth: true
                visible: row.bssid !== "" || row.accessPoints !== ""
                // Under the name in a right-to-left page too.
                horizontalAlignment: Text.AlignLeft
                text: row.accessPoints !== "" ? row.accessPoints : row.bssid
                font.pixelSize: 10
                color: Theme.colors.textTertiary
            }
            CaptionText {
                objectName: "confirmationNote"
                Layout.fillWidth: true
                // On the network, the confirmation note below says it with its Confirm.
                visible: row.needsConfirmation && !row.canConfirm
                wrapMode: Text.WordWrap
                // Unlocked, the name is trusted; confirming keeps it trusted once locked.
                text: row.isLocked ? qsTr("Not trusted while parental controls are locked: it must first be confirmed on this network with the PIN.")
                                   : qsTr("To confirm: until it is confirmed on this network, it is not trusted while parental controls are locked.")
                font.pixelSize: 10
                color: Theme.orange
            }
            CaptionText {
                objectName: "confirmAccessPointNote"
                Layout.fillWidth: true
                visible: row.canConfirm
                wrapMode: Text.WordWrap
                text: qsTr("This computer is on access point %1, not confirmed. A hotspot can carry the same name: confirm only your network's own.").arg(row.confirmAccessPoint)
                font.pixelSize: 10
                color: Theme.orange
            }
        }
        PaneButton {
            objectName: "confirmNetworkButton"
            visible: row.canConfirm
            small: true
            text: qsTr("Confirm")
            onClicked: row.confirm()
        }
        PaneToggle {
            objectName: "networkSwitch"
            checked: row.isEnabled
            enabled: !row.isLocked
            onToggled: row.flip()
        }
    }
    Menu {
        id: menu
        MenuItem {
            text: qsTr("Remove Network")
            enabled: !row.isLocked
            onTriggered: row.remove()
        }
    }
}
