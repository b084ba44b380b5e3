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
        TitleText {
            Layout.alignment: Qt.AlignHCenter
            text: "Ferrow"
            font.weight: Font.Bold
        }
        BodyText {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("DNS protection for this computer")
            color: Theme.colors.textSecondary
        }
    }
}
