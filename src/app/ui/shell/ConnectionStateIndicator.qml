import QtQuick
import Ferrow

// A dot in the header while the backend connection is not online (error
// colour offline, warning colour degraded) with its tooltip; nothing while
// online.
Item {
    id: indicator
    property QtObject connection: null
    readonly property bool shown: connection ? connection.isShown : false
    readonly property color tint: connection && connection.colorRole !== "" ? Theme.colors[connection.colorRole]
                                                                          : "transparent"
    objectName: "connectionIndicator"
    visible: shown
    implicitWidth: shown ? 12 : 0
    implicitHeight: 12
    Accessible.name: connection ? connection.tooltip : ""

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
    HoverHandler { id: hover }
    ToolTipText {
        text: indicator.connection ? indicator.connection.tooltip : ""
        shown: hover.hovered
    }
}
