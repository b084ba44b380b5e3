import QtQuick
import QtQuick.Layouts
import Ferrow

// What the account page shows while a stored session is being restored.
ColumnLayout {
    id: content
    property QtObject screen: null
    property QtObject sections: null
    property QtObject connection: null
    objectName: "reconnectingCard"
    spacing: 20

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 20
        spacing: 8
        Icon { Layout.alignment: Qt.AlignHCenter; name: "arrow.triangle.2.circlepath"; size: 36; color: Theme.colors.ferrowSage }
        HeadlineText {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Reconnecting to Your Account")
            font.pixelSize: Theme.headlineSize + 2
        }
        BodyText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("We're restoring your session. This may take a moment if the network is unavailable.")
            color: Theme.colors.textSecondary
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: note.implicitHeight + 24
        radius: 8
        color: Theme.faded(Theme.colors.ferrowSage, 0.1)
        RowLayout {
            id: note
            anchors.centerIn: parent
            spacing: 8
            Icon { name: "checkmark.shield.fill"; size: 16; color: Theme.colors.ferrowSage }
            BodyText {
                text: qsTr("Your protection is still active")
                color: Theme.colors.textSecondary
            }
        }
    }
    ConnectionStateBanner { Layout.fillWidth: true; connection: content.connection }
    FerrowButton {
        objectName: "retryButton"
        Layout.fillWidth: true
        Layout.leftMargin: 40
        Layout.rightMargin: 40
        buttonStyle: "secondary"
        text: qsTr("Retry Now")
        // Busy while the retry runs, the keyring's unlock prompt included.
        readonly property bool retrying: content.sections ? content.sections.isRetryingConnection : false
        showsSpinner: retrying
        enabled: content.sections !== null && !retrying
        onClicked: content.sections.retryConnection()
    }
}
