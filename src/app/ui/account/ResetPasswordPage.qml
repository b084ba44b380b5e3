import QtQuick
import QtQuick.Layouts
import Ferrow

// Setting a new password with the reset token. `form` is a ResetPasswordForm.
AccountFormPage {
    id: page
    objectName: "resetPasswordPage"
    title: qsTr("New Password")
    onSubmit: if (form && form.canSubmit) form.submit()

    AccountSuccessView {
        visible: page.form && page.form.showSuccess
        title: qsTr("Password Reset!")
        message: qsTr("Your password has been reset successfully. You can now sign in with your new password.")
    }
    ColumnLayout {
        visible: !page.form || !page.form.showSuccess
        Layout.fillWidth: true
        spacing: 20
        AccountFormHeading { objectName: "resetHeading"; symbol: "key.fill"; text: qsTr("Create a new password for your account") }
        ColumnLayout {
            visible: page.form ? page.form.showsTokenField : false
            Layout.fillWidth: true
            spacing: 4
            FerrowTextField {
                objectName: "tokenField"
                Layout.fillWidth: true
                placeholder: qsTr("Reset Token")
                text: page.form ? page.form.tokenInput : ""
                fieldState: page.form && page.form.isLoading ? "disabled" : "normal"
                onTextChanged: if (page.form) page.form.tokenInput = text
            }
            CaptionText {
                text: qsTr("Paste the reset token from your email")
            }
        }
        PasswordStrengthField {
            title: qsTr("New Password")
            password: page.form ? page.form.newPassword : ""
            confirmation: page.form ? page.form.confirmPassword : ""
            strength: page.form ? page.form.strength : ({})
            disabled: page.form ? page.form.isLoading : false
            onPasswordEdited: (text) => page.form.newPassword = text
            onConfirmationEdited: (text) => page.form.confirmPassword = text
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
            text: page.form && page.form.isLoading ? qsTr("Resetting...") : qsTr("Reset Password")
            enabled: page.form ? page.form.canSubmit : false
            onClicked: page.form.submit()
        }
        Item { implicitHeight: 8 }
    }
}
