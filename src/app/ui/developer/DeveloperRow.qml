import QtQuick
import Ferrow

// A label on the leading side and its value on the trailing side.
Item {
    id: row
    property string label: ""
    property string value: ""
    property color valueColor: Theme.colors.textSecondary

    width: parent ? parent.width : 0
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)
    BodyText {
        id: labelText
        objectName: "rowLabel"
        text: row.label
        // Leading: the right edge on a right-to-left page.
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
    }
    CaptionText {
        id: valueText
        objectName: "rowValue"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width - labelText.implicitWidth - 12)
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: row.value
        color: row.valueColor
    }
}
