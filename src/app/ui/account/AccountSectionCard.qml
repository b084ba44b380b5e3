import QtQuick
import QtQuick.Layouts
import Ferrow

// A caption over a rounded card of rows.
ColumnLayout {
    id: section
    property string caption: ""
    default property alias rows: card.data
    Layout.fillWidth: true
    spacing: 8
    CaptionText {
        visible: section.caption !== ""
        text: section.caption
        font.weight: Font.Medium
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight
        radius: 8
        color: Theme.colors.cardBackground
        ColumnLayout {
            id: card
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }
    }
}
