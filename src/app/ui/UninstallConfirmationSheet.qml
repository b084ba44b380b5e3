import QtQuick
import Ferrow

// Stand-in for the uninstall confirmation: the retention choice and its
// confirmation arrive with later work.
Rectangle {
    id: sheet
    property int selectedRetention: 1
    property QtObject uninstallService: null
    signal confirmed()
    signal cancelled()
    implicitWidth: 420
    implicitHeight: 200
    radius: 12
    color: Theme.colors.windowBackground
    border.color: Theme.colors.separator
    Column {
        anchors.centerIn: parent
        spacing: 16
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("UninstallConfirmationSheet")
            font.family: Theme.fontFamily
            font.pixelSize: Theme.headlineSize
            color: Theme.colors.textPrimary
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            FerrowButton { buttonStyle: "secondary"; text: qsTr("Cancel"); onClicked: sheet.cancelled() }
            FerrowButton { buttonStyle: "destructive"; text: qsTr("Uninstall"); onClicked: sheet.confirmed() }
        }
    }
}
