import QtQuick
import Ferrow

// The application-update banner: shown only while an update is available,
// with its version and "Install Now".
Rectangle {
    id: banner
    property bool updateAvailable: false
    // The app-update delegate; its "availableVersion" where it has one.
    property QtObject delegate: null
    readonly property string version: delegate && delegate.availableVersion ? delegate.availableVersion
                                                                             : qsTr("Unknown")
    // "Install Now": the host starts the user's update check.
    signal installRequested()

    objectName: "updateBanner"
    visible: updateAvailable
    implicitHeight: updateAvailable ? row.implicitHeight + 24 : 0
    clip: true
    color: Theme.faded(Theme.colors.ferrowSage, 0.12)

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.down.circle.fill"
            size: 20
            color: Theme.colors.ferrowSage
            Accessible.ignored: true
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            width: row.width - 20 - install.width - 24
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Update available, version %1, ready to install").arg(banner.version)
            BodyText {
                anchors.left: parent.left
                objectName: "updateBannerTitle"
                text: qsTr("Update Available: v%1").arg(banner.version)
                font.pixelSize: 12; font.weight: Font.DemiBold
            }
            CaptionText {
                anchors.left: parent.left
                text: qsTr("Ready to install")
            }
        }
        Rectangle {
            id: install
            objectName: "updateBannerInstall"
            anchors.verticalCenter: parent.verticalCenter
            width: installRow.implicitWidth + 24
            height: installRow.implicitHeight + 12
            radius: 8
            color: Theme.colors.ferrowSage
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Install update version %1").arg(banner.version)
            Row {
                id: installRow
                anchors.centerIn: parent
                spacing: 4
                CaptionText {
                    text: qsTr("Install Now")
                    font.weight: Font.Medium
                    color: Theme.onFill(Theme.colors.ferrowSage)
                }
                Icon { name: "arrow.right"; size: 12; color: Theme.onFill(Theme.colors.ferrowSage); anchors.verticalCenter: parent.verticalCenter }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: banner.installRequested()
            }
            FocusRing { radius: parent.radius; onActivated: banner.installRequested() }
        }
    }
}
