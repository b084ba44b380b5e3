import QtQuick
import Ferrow

// One section of the developer page: a heading (with an optional symbol)
// above a card that holds the section's rows.
Column {
    id: section
    property string title: ""
    property string symbol: ""
    property color symbolColor: Theme.colors.textSecondary
    property int cardSpacing: 12
    default property alias content: body.data

    spacing: 8
    Row {
        anchors.left: parent.left
        spacing: 4
        Icon {
            visible: section.symbol !== ""
            name: section.symbol
            size: Theme.captionSize
            color: section.symbolColor
            anchors.verticalCenter: parent.verticalCenter
        }
        PaneSection { text: section.title }
    }
    PaneCard {
        width: section.width
        height: body.implicitHeight + 24
        border.width: 0
        Column {
            id: body
            x: 12
            y: 12
            width: parent.width - 24
            spacing: section.cardSpacing
        }
    }
}
