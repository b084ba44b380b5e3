import QtQuick
import Ferrow

// One figure of today's statistics with a bar for its share.
Rectangle {
    id: card
    property string title
    property string countText: NumberText.count(0)
    property real progress: 0
    property color accent: Theme.blue
    property string icon

    implicitWidth: 200
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.statCardBackground
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + countText

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Row {
            anchors.left: parent.left
            spacing: 6
            Icon { name: card.icon; size: 12; color: Theme.colors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            CaptionText {
                text: card.title
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        TitleText {
            anchors.left: parent.left
            objectName: "statCount"
            text: card.countText
            font.pixelSize: 24
            font.weight: Font.Bold
            color: card.accent
        }
        Rectangle {
            width: parent.width
            height: 4
            radius: 2
            color: Theme.withAlpha(card.accent, 0.2)
            Rectangle {
                height: parent.height
                radius: 2
                width: parent.width * Math.max(0, Math.min(1, card.progress))
                color: card.accent
                Behavior on width { NumberAnimation { duration: Theme.reduceMotion ? 0 : 300; easing.type: Easing.OutCubic } }
            }
        }
    }
}
