import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// Verifying the address with the mailed six-digit code. `form` is a VerifyEmailForm.
AccountFormPage {
    id: page
    objectName: "verifyEmailPage"
    title: qsTr("Verify Email")
    onSubmit: if (form && form.canVerify) form.verify()

    AccountSuccessView {
        visible: page.form && page.form.showSuccess
        title: qsTr("Email Verified!")
        message: qsTr("Your email has been verified successfully. You now have full access to all features.")
    }
    ColumnLayout {
        visible: !page.form || !page.form.showSuccess
        Layout.fillWidth: true
        spacing: 20
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon { Layout.alignment: Qt.AlignHCenter; name: "envelope.badge.fill"; size: 40; color: Theme.colors.ferrowSage }
            HeadlineText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Check Your Email")
                font.pixelSize: Theme.headlineSize + 2
            }
            BodyText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("We've sent a verification code to")
                color: Theme.colors.textSecondary
            }
            BodyText {
                objectName: "accountEmail"
                visible: text !== ""
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                textFormat: Text.PlainText
                text: page.form ? page.form.accountEmail : ""
                font.weight: Font.Medium
            }
            CaptionText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Check your spam folder if you don't see it.")
                color: Theme.colors.textTertiary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            BodyText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Enter the 6-digit code below to verify your email.")
                color: Theme.colors.textSecondary
            }
            TextField {
                id: codeField
                objectName: "codeField"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 150
                horizontalAlignment: Text.AlignHCenter
                placeholderText: "000000"
                font.family: Theme.monoFontFamily
                font.pixelSize: 22
                enabled: page.form ? !page.form.isLoading : false
                text: page.form ? page.form.code : ""
                // The form keeps digits only; the field shows what it kept.
                onTextEdited: {
                    if (!page.form) return
                    page.form.code = text
                    if (text !== page.form.code) text = page.form.code
                }
            }
            Row {
                objectName: "codeDots"
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                Repeater {
                    model: 6
                    Rectangle {
                        required property int index
                        width: 8
                        height: 8
                        radius: 4
                        color: page.form && index < page.form.code.length ? Theme.colors.ferrowSage
                                                                           : Theme.faded(Theme.colors.ferrowDisabled, 0.3)
                    }
                }
            }
            CaptionText {
                objectName: "readyToVerify"
                Layout.alignment: Qt.AlignHCenter
                visible: page.form ? page.form.codeComplete : false
                text: qsTr("Ready to verify")
                color: Theme.colors.ferrowSage
            }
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
            text: page.form && page.form.isLoading ? qsTr("Verifying...") : qsTr("Verify")
            enabled: page.form ? page.form.canVerify : false
            onClicked: page.form.verify()
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.separator }
        BodyText {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Didn't receive the code?")
            color: Theme.colors.textSecondary
        }
        Rectangle {
            objectName: "sentNotice"
            visible: page.form ? page.form.verificationEmailSent : false
            Layout.fillWidth: true
            implicitHeight: sent.implicitHeight + 20
            radius: 6
            color: Theme.faded(Theme.colors.ferrowSage, 0.1)
            ColumnLayout {
                id: sent
                anchors.fill: parent
                anchors.margins: 10
                spacing: 6
                Row {
                    spacing: 6
                    Icon { name: "checkmark.circle.fill"; size: 13; color: Theme.colors.ferrowSage }
                    CaptionText {
                        text: qsTr("Verification email sent!")
                        font.weight: Font.Medium
                        color: Theme.colors.ferrowSage
                    }
                }
                CaptionText {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Check your inbox and spam/junk folder for the verification code.")
                }
            }
        }
        AccountErrorBanner {
            objectName: "resendError"
            visible: page.form ? page.form.verificationEmailError !== "" : false
            message: page.form ? page.form.verificationEmailError : ""
            onDismissed: page.form.dismissResendError()
        }
        FerrowButton {
            objectName: "resendButton"
            Layout.fillWidth: true
            buttonStyle: "secondary"
            showsSpinner: page.form ? page.form.isSendingVerificationEmail : false
            text: page.form ? page.form.resendButtonTitle : ""
            enabled: page.form ? page.form.canResend : false
            onClicked: page.form.resend()
        }
        Item { implicitHeight: 8 }
    }
}
