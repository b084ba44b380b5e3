import QtQuick
import QtQuick.Layouts
import Ferrow

// A check box with its text; the owner flips the value on `toggled`.
RowLayout {
    id: row
    property bool checked: false
    property string text: ""
    signal toggled()
    Layout.fillWidth: true
    spacing: 8
    opacity: enabled ? 1 : 0.6
    Rectangle {
        objectName: "checkBox"
        implicitWidth: 16
        implicitHeight: 16
        radius: 4
        color: row.checked ? Theme.colors.ferrowSage : "transparent"
        border.width: row.checked ? 0 : 1
        border.color: Theme.colors.textSecondary
        Icon { anchors.centerIn: parent; visible: row.checked; name: "checkmark"; size: 12; color: Theme.colors.textOnAccent }
        MouseArea { anchors.fill: parent; enabled: row.enabled; onClicked: row.toggled() }
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: row.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        color: Theme.colors.textPrimary
        MouseArea { anchors.fill: parent; enabled: row.enabled; onClicked: row.toggled() }
    }
}
