import QtQuick
import Ferrow

// A page or component that later work replaces: its name on a plain
// background, taking the inputs the shell hands every page.
Rectangle {
    id: placeholder
    property string title: ""
    property QtObject shell: null
    property QtObject surface: null
    property string viewContext: "window"

    implicitWidth: 300
    implicitHeight: 200
    color: Theme.colors.windowBackground

    Column {
        anchors.centerIn: parent
        spacing: 8
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "shield.fill"
            size: 40
            color: Theme.faded(Theme.colors.ferrowSage, 0.6)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.colors.textPrimary
        }
    }
}
