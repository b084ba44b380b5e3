import QtQuick
import QtQuick.Layouts
import Ferrow

// Asking for a password-reset e-mail. `form` is a ForgotPasswordForm.
AccountFormPage {
    id: page
    objectName: "forgotPasswordPage"
    title: qsTr("Reset Password")
    onSubmit: if (form && form.canSubmit) form.submit()

    AccountSuccessView {
        visible: page.form && page.form.showSuccess
        title: qsTr("Check Your Email")
        message: page.form ? page.form.sentMessage : ""
    }
    ColumnLayout {
        visible: !page.form || !page.form.showSuccess
        Layout.fillWidth: true
        spacing: 20
        AccountFormHeading {
            symbol: "key"
            text: qsTr("Enter your email address and we'll send you a link to reset your password.")
        }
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
        AccountErrorBanner {
            visible: page.form ? page.form.hasError : false
            message: page.form ? page.form.errorMessage : ""
            onDismissed: page.form.dismissError()
        }
        FerrowButton {
            objectName: "submitButton"
            Layout.fillWidth: true
            buttonStyle: "primary"
            showsSpinner: page.form ? page.form.isLoading : false
            text: page.form && page.form.isLoading ? qsTr("Sending...") : qsTr("Send Reset Link")
            enabled: page.form ? page.form.canSubmit : false
            onClicked: page.form.submit()
        }
        Item { implicitHeight: 8 }
    }
}
