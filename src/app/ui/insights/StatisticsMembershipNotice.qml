import QtQuick
import QtQuick.Layouts
import Ferrow

// In place of the statistics and the query log when this user may not read
// them: not a member of the support folder's group. Protection is not
// affected; membership comes with the next login.
Rectangle {
    id: notice
    objectName: "membershipNotice"
    property string group: "ferrow"
    property string userName
    color: Theme.colors.windowBackground

    // Takes the pointer and the wheel from the page under it.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (wheel) => wheel.accepted = true }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "lock.fill"
            size: 36
            color: Theme.colors.textSecondary
        }
        HeadlineText {
            objectName: "membershipTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Statistics Need Group Membership")
            Accessible.name: text
        }
        CaptionText {
            objectName: "membershipDetail"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: qsTr("Only members of the group “%1” can see statistics and the query log. Protection is not affected.")
                      .arg(notice.group)
        }
        CaptionText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("An administrator can add your account with this command; then log out and log in again.")
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: command.implicitWidth + 24
            implicitHeight: command.implicitHeight + 12
            radius: 6
            color: Theme.withAlpha(Theme.colors.textSecondary, 0.1)
            TextEdit {
                id: command
                objectName: "membershipCommand"
                anchors.centerIn: parent
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                font.family: Theme.monoFontFamily
                font.pixelSize: Theme.captionSize
                color: Theme.colors.textPrimary
                selectionColor: Theme.colors.systemAccent
                // A command: the same in every language, left to right.
                LayoutMirroring.enabled: false
                text: "sudo adduser " + (notice.userName !== "" ? notice.userName : "NAME") + " " + notice.group
            }
        }
    }
}
