import QtQuick
import Ferrow

// A small capsule label in its colour.
Rectangle {
    property string text
    property color tint: Theme.colors.sage
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: 4
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
    CaptionText {
        id: label
        anchors.centerIn: parent
        text: parent.text
        font.pixelSize: 10
        font.weight: Font.Medium
        color: parent.tint
    }
}
