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

    visible: shown
    implicitWidth: shown ? capsule.width : 0
    implicitHeight: shown ? capsule.height : 0
    Rectangle {
        id: capsule
        width: row.implicitWidth + 20
        height: row.implicitHeight + 10
        radius: height / 2
        color: Theme.colors.sand
        scale: mouse.containsMouse ? 1.03 : 1
        border.width: mouse.containsMouse ? 1.5 : 0
        border.color: Qt.rgba(1, 1, 1, 0.4)
        Behavior on scale { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150 } }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: glow.running ? glowLevel : 0
            property real glowLevel: 0
            SequentialAnimation on glowLevel {
                id: glow
                running: badge.shown && !Theme.reduceMotion
                loops: Animation.Infinite
                NumberAnimation { from: 0; to: 0.3; duration: 1500; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 0.3; to: 0; duration: 1500; easing.type: Easing.InOutQuad }
            }
        }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Icon { name: "lock.fill"; size: 12; color: "white"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: qsTr("Locked")
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: "white"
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
    }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Settings locked")
    Accessible.description: qsTr("Settings are locked. Click to unlock with your PIN.")
}
