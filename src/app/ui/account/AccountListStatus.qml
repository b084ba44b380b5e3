import QtQuick
import QtQuick.Layouts
import Ferrow

// The loading or failed state of an account list page: a spinner with its
// line, or the failure's text (plain, as the service gave it) with "Try Again"
// ("Unlock Keyring" when the locked keyring is what failed it).
ColumnLayout {
    id: status
    property bool loading: true
    property string loadingText: ""
    property string errorText: ""
    property bool offersUnlock: false
    property bool unlocking: false
    signal retry()
    signal unlock()

    spacing: 16
    Item { Layout.preferredHeight: 60 }
    PaneSpinner {
        Layout.alignment: Qt.AlignHCenter
        visible: status.loading
        size: 22
    }
    BodyText {
        Layout.alignment: Qt.AlignHCenter
        visible: status.loading
        text: status.loadingText
        color: Theme.colors.textSecondary
    }
    Icon {
        Layout.alignment: Qt.AlignHCenter
        visible: !status.loading
        name: "exclamationmark.triangle"
        size: 48
        color: Theme.colors.textSecondary
    }
    BodyText {
        objectName: "listError"
        Layout.fillWidth: true
        visible: !status.loading
        text: status.errorText
        Accessible.name: text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        color: Theme.colors.textSecondary
    }
    FerrowButton {
        objectName: "tryAgainButton"
        Layout.alignment: Qt.AlignHCenter
        visible: !status.loading
        buttonStyle: "secondary"
        text: status.offersUnlock ? qsTr("Unlock Keyring") : qsTr("Try Again")
        // Busy while the desktop's prompt is open.
        showsSpinner: status.offersUnlock && status.unlocking
        enabled: !(status.offersUnlock && status.unlocking)
        onClicked: status.offersUnlock ? status.unlock() : status.retry()
    }
}
