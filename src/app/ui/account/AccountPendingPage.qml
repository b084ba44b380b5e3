import QtQuick
import QtQuick.Layouts
import Ferrow

// A sub-page of the account page whose screen is built elsewhere (parental
// control, devices, passkeys): its header and name. The passkey prompt
// can be put off, which leads on to the verification.
AccountFormPage {
    id: page
    objectName: "accountPendingPage"
    property string kind: ""
    backDisabled: kind === "passkeySetupPrompt"

    HeadlineText {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 40
        text: page.title
        font.weight: Font.Normal
        color: Theme.colors.textSecondary
    }
    ColumnLayout {
        visible: page.kind === "passkeySetupPrompt"
        Layout.fillWidth: true
        spacing: 12
        FerrowButton {
            objectName: "passkeyPromptSkip"
            Layout.alignment: Qt.AlignHCenter
            buttonStyle: "text"
            text: qsTr("Skip for now")
            onClicked: page.call("onSkip")
        }
    }
}
