import QtQuick
import Ferrow

// The page sidebar of both surfaces: the rows the surface offers (basic or
// expert list, the developer row in developer mode), a divider and the
// account indicator. 200 wide in the window, 80 in the popover (`compact`).
Rectangle {
    id: sidebar
    property QtObject surface: null
    property QtObject shell: null
    property bool compact: false
    readonly property string selection: surface ? surface.selection : "basic"

    implicitWidth: compact ? 80 : 200
    color: Theme.colors.controlBackground

    Column {
        id: rows
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 12
        anchors.leftMargin: sidebar.compact ? 6 : 8
        anchors.rightMargin: sidebar.compact ? 6 : 8
        spacing: 4
        Repeater {
            model: sidebar.surface ? sidebar.surface.sidebarRows : []
            delegate: SidebarItem {
                required property var modelData
                width: rows.width
                compact: sidebar.compact
                destination: modelData.destination
                title: modelData.title
                shortTitle: modelData.shortTitle
                symbol: modelData.symbol
                selectedSymbol: modelData.selectedSymbol
                isSelected: sidebar.selection === modelData.destination
                onSelected: sidebar.surface.select(modelData.destination)
            }
        }
    }
    Rectangle {
        id: divider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: account.top
        anchors.leftMargin: 8 + (sidebar.compact ? 6 : 8)
        anchors.rightMargin: 8 + (sidebar.compact ? 6 : 8)
        anchors.bottomMargin: 4
        height: 1
        color: Theme.colors.separator
    }
    SidebarAccountIndicator {
        id: account
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: sidebar.compact ? 6 : 8
        anchors.rightMargin: sidebar.compact ? 6 : 8
        anchors.bottomMargin: 16
        compact: sidebar.compact
        shell: sidebar.shell
        isSelected: sidebar.selection === "account"
        onSelected: if (sidebar.surface) sidebar.surface.select("account")
    }
}
