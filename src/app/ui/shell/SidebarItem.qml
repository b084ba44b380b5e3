import QtQuick
import Ferrow

// One page row of a sidebar: symbol beside the full title (window) or above
// the short title (popover, `compact`).
Item {
    id: row
    property string destination: "basic"
    property string title: ""
    property string shortTitle: ""
    property string symbol: ""
    property string selectedSymbol: ""
    property bool isSelected: false
    property bool compact: false
    signal selected()

    readonly property color tint: isSelected ? Theme.colors.ferrowSage : Theme.colors.textSecondary
    objectName: "sidebarRow-" + destination
    implicitHeight: compact ? column.implicitHeight + 20 : 44
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Navigate to %1").arg(title)
    Accessible.selected: isSelected

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: row.isSelected ? Theme.faded(Theme.colors.ferrowSage, 0.15)
             : hover.hovered ? Theme.faded(Theme.colors.textSecondary, 0.1) : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.animationDuration } }
    }
    // The selection's bar, on the leading edge (the right one, right to left).
    Rectangle {
        objectName: "selectionBar"
        visible: row.isSelected
        anchors.left: parent.left
        width: 3
        height: parent.height
        color: Theme.colors.ferrowSage
    }
    Row {
        visible: !row.compact
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 10
        spacing: 10
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: row.isSelected ? row.selectedSymbol : row.symbol
            size: 20
            color: row.tint
        }
        BodyText {
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font.weight: row.isSelected ? Font.DemiBold : Font.Normal
            color: row.tint
        }
    }
    Column {
        id: column
        visible: row.compact
        anchors.centerIn: parent
        spacing: 4
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: row.isSelected ? row.selectedSymbol : row.symbol
            size: 20
            color: row.tint
        }
        CaptionText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: row.shortTitle
            font.pixelSize: 10
            font.weight: row.isSelected ? Font.DemiBold : Font.Normal
            color: row.tint
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.selected() }
    FocusRing { onActivated: row.selected() }
}
