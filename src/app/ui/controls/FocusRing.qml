import QtQuick
import Ferrow

// The keyboard focus of an app-owned control, drawn the same everywhere: a
// ring just outside the control in the system accent colour.
// As a tab stop (`takesFocus`, the default) it is the control's focusable
// part: it lies over its parent, takes Tab focus for it and turns Space,
// Return and Enter into `activated`; a disabled parent is skipped. With
// `takesFocus` false it only draws while `shown` (controls that take focus
// themselves bind their own keyboard focus).
Item {
    id: ring
    property bool takesFocus: true
    property bool shown: takesFocus && activeFocus
    property real radius: 8
    signal activated()

    anchors.fill: parent
    z: 100
    activeFocusOnTab: takesFocus
    Keys.onPressed: (event) => {
        if (!ring.takesFocus) return
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
        event.accepted = true
        if (!event.isAutoRepeat) ring.activated()
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: ring.radius + 3
        color: "transparent"
        border.width: 2
        border.color: Theme.colors.systemAccent
        visible: ring.shown
    }
}
