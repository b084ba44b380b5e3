import QtQuick
import QtQuick.Controls
import Ferrow

// The "Locked" badge of the window headers: shown while parental control is
// on and locked; a click asks for the unlock pad. `lock` is a ParentalLockActions.
Item {
    id: badge
    objectName: "parentalLockIndicator"
    property var lock: null
    // Without per-view actions, the shared manager itself.
    property var lockManager: null
    readonly property var source: lock !== null ? lock : lockManager
    readonly property bool shown: source !== null && source.isEnabled && source.isLocked
    property bool pulsing: false

    // 0 to 1: how far the pulse has swollen (0 with reduced motion).
    property real pulse: 0
    SequentialAnimation on pulse {
        id: glow
        running: badge.shown && !Theme.reduceMotion
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1500; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 1500; easing.type: Easing.InOutQuad }
    }

    visible: shown
    implicitWidth: shown ? capsule.width : 0
    implicitHeight: shown ? capsule.height : 0
    // The amber glow one point below the badge: radius 3 at 25 %, swelling
    // to radius 6 at 50 % with the pulse.
    Repeater {
        model: 3
        Rectangle {
            objectName: "lockGlow"
            readonly property real spread: (3 + 3 * badge.pulse) * (index + 1) / 3
            x: capsule.x - spread
            y: capsule.y - spread + 1
            width: capsule.width + 2 * spread
            height: capsule.height + 2 * spread
            radius: height / 2
            color: Theme.amber
            opacity: (0.25 + 0.25 * badge.pulse) / 3
            scale: capsule.scale
        }
    }
    Rectangle {
        id: capsule
        width: row.implicitWidth + 20
        height: row.implicitHeight + 10
        radius: height / 2
        color: Theme.amber
        scale: mouse.containsMouse ? 1.03 : 1
        border.width: mouse.containsMouse ? 1.5 : 0
        border.color: Qt.rgba(1, 1, 1, 0.4)
        Behavior on scale { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150 } }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: 0.3 * badge.pulse
        }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Icon { name: "lock.fill"; size: 12; color: Theme.onFill(Theme.amber); anchors.verticalCenter: parent.verticalCenter }
            CaptionText {
                text: qsTr("Locked")
                font.weight: Font.DemiBold
                color: Theme.onFill(Theme.amber)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: badge.source.requestUnlock()
            ToolTip.visible: containsMouse
            ToolTip.text: qsTr("Settings are locked. Click to unlock with your PIN.")
        }
        FocusRing { radius: parent.radius; onActivated: badge.source.requestUnlock() }
    }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Settings locked")
    Accessible.description: qsTr("Parental controls are active. Click to enter PIN and unlock settings.")
}
