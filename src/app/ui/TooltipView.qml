import QtQuick
import QtQuick.Controls
import Ferrow

// Any content with the platform's hover tooltip; a new `tooltip` shows at
// the next hover without recreating the content.
Item {
    id: host
    property string tooltip: ""
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 500
}
