import QtQuick
import Ferrow

// A small tooltip under its parent while `shown`.
Rectangle {
    property string text: ""
    property bool shown: false
    visible: shown && text !== ""
    z: 100
    y: parent ? parent.height + 4 : 0
    x: parent ? (parent.width - width) / 2 : 0
    width: label.implicitWidth + 12
    height: label.implicitHeight + 6
    radius: 4
    color: Theme.colors.controlBackground
    border.color: Theme.colors.separator
    CaptionText {
        id: label
        anchors.centerIn: parent
        text: parent.text
        color: Theme.colors.textPrimary
    }
}
