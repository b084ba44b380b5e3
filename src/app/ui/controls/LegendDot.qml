import QtQuick
import Ferrow

// One legend entry: a 6-point dot and its label.
Row {
    property color dotColor
    property string label
    spacing: 4
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 6
        height: 6
        radius: 3
        color: parent.dotColor
    }
    CaptionText {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.label
        font.pixelSize: 9
    }
}
