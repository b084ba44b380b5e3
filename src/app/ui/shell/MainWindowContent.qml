import QtQuick
import QtQuick.Layouts
import Ferrow

// The main window's page area; the pages arrive with later work.
Rectangle {
    objectName: "mainWindowContent"
    implicitWidth: 900
    implicitHeight: 650
    color: Theme.colors.windowBackground

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "shield.fill"
            size: 56
            color: Theme.colors.sage
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Ferrow"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.titleSize
            font.weight: Font.Bold
            color: Theme.colors.textPrimary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("DNS protection for this computer")
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            color: Theme.colors.textSecondary
        }
    }
}
