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

    // The warning amber (sRGB 0.831, 0.647, 0.455) with dark ink on it: white
    // would read at 2.2 : 1, and the pulse's white veil only lightens the
    // fill, so the ink reads at 8 : 1 or more in every frame of it.
    readonly property color fill: "#d4a574"
    readonly property color ink: Theme.onFill(fill)

    // 0 to 1: how far the pulse has swollen (0 with reduced motion). It eases
    // in and out over 1.5 s each way in `pulseSteps` steps, each one frame:
    // an animation would draw the window at the display's rate. Each time the
    // badge comes on screen (it appears, or its window is shown again) it
    // swells `pulseSwells` times and then rests in its calm look, so a
    // window that stays locked draws nothing more.
    readonly property int pulseSteps: 3
    readonly property int pulseSwells: 2
    // The pulse at each step of a whole swell and fade.
    readonly property var pulseFrames: {
        const frames = []
        for (let i = 0; i < 2 * pulseSteps; ++i) {
            const t = (i <= pulseSteps ? i : 2 * pulseSteps - i) / pulseSteps
            frames.push(t < 0.5 ? 2 * t * t : 1 - Math.pow(-2 * t + 2, 2) / 2)
        }
        return frames
    }
    property int pulseStep: 0
    readonly property real pulse: pulseFrames[pulseStep]
    readonly property bool windowShown: Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
    readonly property bool onScreen: shown && windowShown
    // Steps of the pulse still to draw.
    property int pulseStepsLeft: 0
    function restartPulse() { pulseStepsLeft = onScreen ? pulseSwells * pulseFrames.length : 0 }
    onOnScreenChanged: restartPulse()
    Component.onCompleted: restartPulse()
    Timer {
        id: glow
        objectName: "lockPulse"
        interval: 1500 / badge.pulseSteps
        repeat: true
        running: badge.onScreen && badge.pulseStepsLeft > 0 && !Theme.reduceMotion
        onTriggered: {
            badge.pulseStep = (badge.pulseStep + 1) % badge.pulseFrames.length
            badge.pulseStepsLeft -= 1
        }
        onRunningChanged: if (!running) badge.pulseStep = 0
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
            color: badge.fill
            opacity: (0.25 + 0.25 * badge.pulse) / 3
            scale: capsule.scale
        }
    }
    Rectangle {
        id: capsule
        width: row.implicitWidth + 20
        height: row.implicitHeight + 10
        radius: height / 2
        color: badge.fill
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
            Icon { name: "lock.fill"; size: 12; color: badge.ink; anchors.verticalCenter: parent.verticalCenter }
            CaptionText {
                text: qsTr("Locked")
                font.weight: Font.DemiBold
                color: badge.ink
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
