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

    // The destinations shown before the last change of the list: only a row
    // that joins moves in from the top edge while fading in.
    property var previousRows: []
    property bool populated: false
    function rememberRows() {
        previousRows = (surface ? surface.sidebarRows : []).map(row => row.destination)
        populated = true
    }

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
            onModelChanged: Qt.callLater(sidebar.rememberRows)
            delegate: SidebarItem {
                id: row
                required property var modelData
                transform: Translate { id: shift }
                Component.onCompleted: {
                    if (sidebar.populated && !Theme.reduceMotion
                            && sidebar.previousRows.indexOf(modelData.destination) < 0) {
                        joining.start()
                    }
                }
                ParallelAnimation {
                    id: joining
                    NumberAnimation { target: row; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: shift; property: "y"; from: -row.height; to: 0; duration: 200; easing.type: Easing.InOutQuad }
                }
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
