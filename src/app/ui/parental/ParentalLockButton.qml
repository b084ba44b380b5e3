import QtQuick
import QtQuick.Controls
import Ferrow

// The "Lock" button of the window headers: shown while parental control is
// on and unlocked; a click locks at once. `lock` is a ParentalLockActions.
Item {
    id: button
    objectName: "parentalLockButton"
    property var lock: null
    // Without per-view actions, the shared manager itself.
    property var lockManager: null
    readonly property var source: lock !== null ? lock : lockManager
    readonly property bool shown: source !== null && source.isEnabled && !source.isLocked
    readonly property bool busy: lock !== null && lock.isLocking
    // Why the last click did not lock, shown for a while under the button.
    readonly property string failure: lock !== null && lock.lockError !== undefined ? lock.lockError : ""
    property bool failureShown: false
    onFailureChanged: failureShown = failure !== ""
    Timer { interval: 5000; running: button.failureShown; onTriggered: button.failureShown = false }

    visible: shown
    implicitWidth: shown ? frame.width : 0
    implicitHeight: shown ? frame.height : 0

    Rectangle {
        id: frame
        width: row.implicitWidth + 16
        height: row.implicitHeight + 8
        radius: 6
        color: mouse.containsMouse ? Qt.rgba(Theme.colors.sage.r, Theme.colors.sage.g, Theme.colors.sage.b, 0.12) : "transparent"
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            PaneSpinner { visible: button.busy; size: 12; anchors.verticalCenter: parent.verticalCenter }
            Icon {
                visible: !button.busy
                name: "lock.open"
                size: 12
                color: mouse.containsMouse ? Theme.colors.sage : Theme.colors.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
            CaptionText {
                text: qsTr("Lock")
                font.weight: Font.Medium
                color: mouse.containsMouse ? Theme.colors.sage : Theme.colors.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: !button.busy
            cursorShape: Qt.PointingHandCursor
            onClicked: button.source.lockSettings()
        }
        FocusRing { radius: 4; enabled: !button.busy; onActivated: button.source.lockSettings() }
        // Under the button: above it, it would cover the status bar's Pause.
        BelowToolTip {
            objectName: "lockButtonTooltip"
            text: button.failureShown ? button.failure : qsTr("Lock settings")
            shown: mouse.containsMouse || button.failureShown
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Lock settings")
    Accessible.description: qsTr("Lock parental controls to prevent changes")
}
