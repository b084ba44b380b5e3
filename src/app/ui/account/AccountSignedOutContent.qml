import QtQuick
import QtQuick.Layouts
import Ferrow

// What the account page shows while nobody is signed in: passkey sign-in,
// sign-in with e-mail, registration and account recovery.
ColumnLayout {
    id: content
    property QtObject screen: null
    property QtObject sections: null
    objectName: "signedOutContent"
    spacing: 20

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 20
        spacing: 8
        Icon { Layout.alignment: Qt.AlignHCenter; name: "person.badge.key.fill"; size: 48; color: Theme.colors.ferrowSage }
        TitleText {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Sign In to Ferrow")
            font.pixelSize: Theme.titleSize - 2
        }
        BodyText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Fast, secure access to your account")
            color: Theme.colors.textSecondary
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        spacing: 8
        FerrowButton {
            objectName: "passkeySignInButton"
            Layout.fillWidth: true
            buttonStyle: "primary"
            symbol: "person.badge.key.fill"
            showsSpinner: content.sections ? content.sections.isSigningInWithPasskey : false
            enabled: content.sections ? !content.sections.isSigningInWithPasskey : false
            text: qsTr("Sign In with Passkey")
            onClicked: content.sections.signInWithPasskey()
        }
        CaptionText {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Uses a passkey stored on this computer")
        }
        CaptionText {
            objectName: "passkeySignInError"
            visible: text !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: content.sections ? content.sections.passkeySignInError : ""
            color: Theme.colors.ferrowError
        }
    }
    AccountOrDivider { Layout.leftMargin: 24; Layout.rightMargin: 24 }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        spacing: 12
        FerrowButton {
            objectName: "emailSignInButton"
            Layout.fillWidth: true
            buttonStyle: "secondary"
            text: qsTr("Sign In with Email")
            onClicked: content.screen.open("login")
        }
        FerrowButton {
            objectName: "createAccountButton"
            Layout.fillWidth: true
            buttonStyle: "secondary"
            text: qsTr("Create Account")
            onClicked: content.screen.open("register")
        }
    }
    AccountSectionCard {
        Layout.topMargin: 8
        caption: qsTr("Account Recovery")
        AccountRow {
            objectName: "forgotPasswordRow"
            symbol: "envelope"
            text: qsTr("Forgot Password")
            Accessible.name: qsTr("Request password reset email")
            onClicked: content.screen.open("forgotPassword")
        }
        Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
        AccountRow {
            objectName: "resetTokenRow"
            symbol: "key"
            text: qsTr("Enter Reset Token")
            Accessible.name: qsTr("Enter password reset token from email")
            onClicked: content.screen.openResetPassword("")
        }
    }
}
