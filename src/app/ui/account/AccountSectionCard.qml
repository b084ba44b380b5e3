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
    Text {
        visible: section.caption !== ""
        text: section.caption
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        font.weight: Font.Medium
        color: Theme.colors.textSecondary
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
