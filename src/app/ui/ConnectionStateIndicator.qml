import QtQuick
import Ferrow

// A small symbol in the header while the backend connection is not online;
// nothing while online.
Item {
    id: indicator
    property QtObject connection: null
    readonly property bool shown: connection ? connection.isShown : false
    visible: shown
    implicitWidth: shown ? 18 : 0
    implicitHeight: 18
    Accessible.name: connection ? connection.tooltip : ""
    Icon {
        anchors.centerIn: parent
        name: indicator.connection ? indicator.connection.symbol : ""
        size: 16
        color: indicator.connection && indicator.connection.colorRole !== ""
               ? Theme.colors[indicator.connection.colorRole] : Theme.colors.textSecondary
    }
}
