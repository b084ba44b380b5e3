import QtQuick
import QtQuick.Layouts
import Ferrow

// The header row of a pushed page: "Back", the title, and nothing else.
Rectangle {
    id: header
    property string title
    property bool backEnabled: true
    signal back()

    implicitHeight: 44
    color: Qt.rgba(Theme.colors.controlBackground.r, Theme.colors.controlBackground.g,
                   Theme.colors.controlBackground.b, 0.5)

    MouseArea {
        id: backArea
        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: backRow.implicitWidth
        height: 28
        enabled: header.backEnabled
        cursorShape: Qt.PointingHandCursor
        onClicked: header.back()
        FocusRing { radius: 4; onActivated: header.back() }
        Row {
            id: backRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            opacity: header.backEnabled ? 1 : 0.4
            Icon { name: "chevron.left"; size: 16; color: Theme.colors.textPrimary; anchors.verticalCenter: parent.verticalCenter }
            BodyText {
                text: qsTr("Back")
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    HeadlineText {
        anchors.centerIn: parent
        width: parent.width - 2 * (backArea.width + 32)
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: header.title
    }
}
