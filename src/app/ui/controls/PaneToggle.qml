import QtQuick
import Ferrow

// An on/off switch in the accent colour; `toggled` reports a click.
Item {
    id: toggle
    property bool checked: false
    signal toggled()

    implicitWidth: 36
    implicitHeight: 20
    opacity: enabled ? 1 : 0.45
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? Theme.colors.sage : Theme.colors.separator
        Behavior on color { ColorAnimation { duration: Theme.animationDuration } }
        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: toggle.checked ? parent.width - width - 2 : 2
            color: "white"
            Behavior on x { NumberAnimation { duration: Theme.animationDuration } }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.toggled()
    }
    FocusRing {
        radius: toggle.height / 2
        onActivated: toggle.toggled()
    }
    Accessible.role: Accessible.CheckBox
    Accessible.checked: checked
}
