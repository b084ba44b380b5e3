import QtQuick
import QtQuick.Layouts
import Ferrow

// Signing in with a passkey, or with e-mail and password. `form` is a SignInForm.
AccountFormPage {
    id: page
    objectName: "signInPage"
    title: qsTr("Sign In")
    onSubmit: if (form && form.canSubmit) form.submit()

    AccountSuccessView {
        visible: page.form && page.form.showSuccess
        title: qsTr("Welcome Back!")
        message: qsTr("You have successfully signed in to your account.")
    }
    ColumnLayout {
        visible: !page.form || !page.form.showSuccess
        Layout.fillWidth: true
        spacing: 20
        AccountFormHeading { symbol: "person.crop.circle.fill"; text: qsTr("Welcome back to Ferrow") }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            FerrowButton {
                objectName: "passkeyButton"
                Layout.fillWidth: true
                buttonStyle: "primary"
                symbol: "person.badge.key.fill"
                text: qsTr("Sign In with Passkey")
                enabled: page.form ? !page.form.isLoading : false
                onClicked: page.form.signInWithPasskey()
            }
            CaptionText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Uses a passkey stored on this computer")
            }
        }
        AccountOrDivider {}
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            FerrowTextField {
                objectName: "emailField"
                Layout.fillWidth: true
                placeholder: qsTr("Email")
                contentType: "emailAddress"
                text: page.form ? page.form.email : ""
                fieldState: page.form ? page.form.emailState : "normal"
                errorMessage: page.form && page.form.emailMessage !== "" ? page.form.emailMessage : undefined
                onTextChanged: if (page.form) page.form.email = text
            }
            FerrowTextField {
                objectName: "passwordField"
                Layout.fillWidth: true
                placeholder: qsTr("Password")
                contentType: "password"
                secure: true
                text: page.form ? page.form.password : ""
                fieldState: page.form && page.form.isLoading ? "disabled" : "normal"
                onTextChanged: if (page.form) page.form.password = text
            }
        }
        AccountErrorBanner {
            visible: page.form ? page.form.hasError : false
            message: page.form ? page.form.errorMessage : ""
            showsCountdown: page.form ? page.form.showsCountdown : false
            countdown: page.form ? page.form.countdownText : ""
            onDismissed: page.form.dismissError()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            FerrowButton {
                objectName: "submitButton"
                Layout.fillWidth: true
                buttonStyle: "secondary"
                showsSpinner: page.form ? page.form.isLoading : false
                text: page.form && page.form.isLoading ? qsTr("Signing In...") : qsTr("Sign In")
                enabled: page.form ? page.form.canSubmit : false
                onClicked: page.form.submit()
            }
            FerrowButton {
                objectName: "forgotPasswordButton"
                Layout.alignment: Qt.AlignHCenter
                buttonStyle: "text"
                text: qsTr("Forgot Password?")
                enabled: page.form ? !page.form.isLoading : false
                onClicked: page.call("onForgotPassword")
            }
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            CaptionText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Don't have an account?")
            }
            FerrowButton {
                objectName: "registerButton"
                buttonStyle: "text"
                text: qsTr("Create one")
                onClicked: page.call("onRegister")
            }
        }
        Item { implicitHeight: 8 }
    }
}
