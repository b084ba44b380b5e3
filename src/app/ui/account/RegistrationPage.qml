import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// Creating an account. `form` is a RegistrationForm.
AccountFormPage {
    id: page
    objectName: "registrationPage"
    title: qsTr("Create Account")
    property string websiteUrl: ""
    property QtObject urlOpener: null
    onSubmit: if (form && form.canSubmit) form.submit()

    AccountSuccessView {
        visible: page.form && page.form.showSuccess
        title: qsTr("Account Created!")
        message: qsTr("Welcome to Ferrow. Check your email to verify your account.")
    }
    ColumnLayout {
        visible: !page.form || !page.form.showSuccess
        Layout.fillWidth: true
        spacing: 20
        AccountFormHeading { symbol: "person.badge.plus.fill"; text: qsTr("Create your Ferrow account") }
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
            PasswordStrengthField {
                title: qsTr("Password")
                password: page.form ? page.form.password : ""
                confirmation: page.form ? page.form.confirmPassword : ""
                strength: page.form ? page.form.strength : ({})
                disabled: page.form ? page.form.isLoading : false
                onPasswordEdited: (text) => page.form.password = text
                onConfirmationEdited: (text) => page.form.confirmPassword = text
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                ComboBox {
                    id: region
                    objectName: "regionPicker"
                    Layout.fillWidth: true
                    enabled: page.form ? !page.form.isLoading : false
                    textRole: "name"
                    valueRole: "value"
                    model: [{ "name": qsTr("Select a region..."), "value": "" }].concat(page.form ? page.form.regionOptions : [])
                    currentIndex: Math.max(0, indexOfValue(page.form ? page.form.region : ""))
                    onActivated: page.form.region = currentValue
                }
                CaptionText {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Your data will be stored in the selected region for privacy compliance.")
                }
            }
            TermsAcceptanceRow {
                accepted: page.form ? page.form.termsAccepted : false
                enabled: page.form ? !page.form.isLoading : false
                websiteUrl: page.websiteUrl
                urlOpener: page.urlOpener
                onToggled: page.form.termsAccepted = !page.form.termsAccepted
            }
            MarketingOptInRow {
                objectName: "marketingRow"
                isOptedIn: page.form ? page.form.marketingOptIn : false
                disabled: page.form ? page.form.isLoading : true
                onToggled: page.form.marketingOptIn = !page.form.marketingOptIn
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
            text: page.form && page.form.isLoading ? qsTr("Creating Account...") : qsTr("Create Account")
            enabled: page.form ? page.form.canSubmit : false
            onClicked: page.form.submit()
        }
        ColumnLayout {
            objectName: "requirementSummary"
            visible: page.form ? page.form.showsSummary : false
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: page.form ? page.form.summaryRows : []
                Row {
                    required property string modelData
                    spacing: 4
                    Icon { anchors.verticalCenter: parent.verticalCenter; name: "circle"; size: 11; color: Theme.colors.textSecondary }
                    CaptionText {
                        text: qsTranslate("RegistrationForm", modelData)
                    }
                }
            }
        }
        Item { implicitHeight: 8 }
    }
}
