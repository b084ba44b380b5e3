import QtQuick
import QtQuick.Controls
import Ferrow

// A dot in the header while the backend cannot be reached or answers only
// in part (error colour offline, warning colour degraded), as the status
// bar marks it, with the state's title beside it and what it means in the
// tooltip; nothing while online or while only the keyring is locked (the
// account page's banner tells that).
Item {
    id: indicator
    property QtObject connection: null
    // The longest the title may take; it elides beyond.
    property real maximumTitleWidth: 120
    readonly property bool shown: connection ? connection.showsIndicator : false
    readonly property color tint: connection && connection.colorRole !== "" ? Theme.colors[connection.colorRole]
                                                                          : "transparent"
    objectName: "connectionIndicator"
    visible: shown
    implicitWidth: shown ? dot.width + 6 + title.width : 0
    implicitHeight: Math.max(12, title.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: connection ? connection.title + ", " + connection.tooltip : ""

    Item {
        id: dot
        width: 12
        height: 12
        // At the leading edge, mirrored with the title in a right-to-left page.
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: indicator.tint
        }
        Rectangle {
            anchors.centerIn: parent
            width: 12
            height: 12
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: Theme.faded(indicator.tint, 0.3)
        }
    }
    CaptionText {
        id: title
        objectName: "connectionTitle"
        anchors.left: dot.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, indicator.maximumTitleWidth)
        elide: Text.ElideRight
        text: indicator.connection ? indicator.connection.title : ""
        color: Theme.colors.textSecondary
    }
    HoverHandler { id: hover }
    ToolTip.text: indicator.connection ? indicator.connection.tooltip : ""
    ToolTip.visible: hover.hovered && ToolTip.text !== ""
}
