import QtQuick
import Ferrow

// The header block of both surfaces: logo, product title, (popover) the
// connection indicator and the open-window button, the parental-lock
// indicator; and the protection status bar, which says while parental
// control is on and unlocked that the settings are unlocked.
Column {
    id: header
    property QtObject shell: null
    property QtObject surface: null
    property bool popover: false
    readonly property bool unlocked: shell ? shell.settingsUnlocked : false

    objectName: "surfaceHeader"
    Accessible.role: Accessible.Grouping
    Accessible.name: !shell || shell.protectionState === "checking" ? qsTr("Ferrow by Zunia")
        : shell.isProtectionActive ? qsTr("Ferrow by Zunia, protection active")
        : shell.protectionState === "failed" || shell.protectionState === "unavailable"
            ? qsTr("Ferrow by Zunia, protection unavailable")
        : qsTr("Ferrow by Zunia, protection paused")

    Item {
        width: header.width
        height: 56 + (header.popover ? 24 : 28)
        Row {
            id: brand
            anchors.left: parent.left
            anchors.leftMargin: header.popover ? 16 : 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Rectangle {
                width: 56
                height: 56
                radius: 28
                clip: true
                color: "transparent"
                Image {
                    anchors.centerIn: parent
                    width: 56
                    height: 56
                    source: "images/HeaderLogo.svg"
                    sourceSize: Qt.size(112, 112)
                    fillMode: Image.PreserveAspectFit
                }
            }
            HeadlineText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Ferrow by Zunia")
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: header.popover ? 16 : 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            ConnectionStateIndicator {
                anchors.verticalCenter: parent.verticalCenter
                visible: header.popover && shown
                connection: header.shell ? header.shell.connection : null
                // What the brand, the lock indicator and the open button leave.
                maximumTitleWidth: Math.max(48, Math.min(140, header.width - brand.width - lockIndicator.width - 18
                                                          - 2 * 16 - 3 * 12 - 18))
            }
            ParentalLockIndicator {
                id: lockIndicator
                anchors.verticalCenter: parent.verticalCenter
                lockManager: header.shell ? header.shell.parentalLockManager : null
            }
            Icon {
                objectName: "openWindowButton"
                visible: header.popover
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.up.forward.app"
                size: 18
                color: Theme.colors.textSecondary
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Open Ferrow in a window")
                ToolTipText { text: qsTr("Open in window"); shown: openHover.hovered }
                HoverHandler { id: openHover }
                TapHandler { onTapped: if (header.shell) header.shell.openMainWindow() }
                FocusRing { radius: 4; onActivated: if (header.shell) header.shell.openMainWindow() }
            }
        }
    }
    // Over what follows: a refused switch's note hangs under it. While
    // parental control is on and unlocked, its row says so with the Lock
    // button ("Locked" beside the title above says the other state).
    ProtectionStatusBar {
        z: 1
        width: header.width
        settingsUnlocked: header.unlocked
        lockActions: header.shell && header.shell.lockActions ? header.shell.lockActions : null
        lockManager: header.shell ? header.shell.parentalLockManager : null
    }
}
