import QtQuick
import QtQuick.Layouts
import Ferrow

// The offer to add a passkey of this computer, the second of three set-up
// steps. `form` is a PasskeySetupPromptForm; it can be left only by
// completing it or by "Skip for now".
AccountFormPage {
    id: page
    objectName: "passkeySetupPromptPage"
    title: qsTr("Complete Your Setup")
    backDisabled: true
    readonly property bool registering: form ? form.isRegistering : false
    readonly property bool done: form ? form.showSuccess : false

    component BenefitRow: RowLayout {
        id: benefit
        property string icon
        property string label
        Layout.fillWidth: true
        spacing: 10
        Icon { Layout.preferredWidth: 24; name: benefit.icon; size: 16; color: Theme.colors.ferrowSage }
        BodyText {
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: benefit.label
        }
    }

    ColumnLayout {
        objectName: "passkeyOffer"
        Layout.fillWidth: true
        visible: !page.done
        spacing: 24
        CaptionText {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Step 2 of 3")
            font.weight: Font.Medium
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 80
            implicitHeight: 80
            radius: 40
            color: Theme.faded(Theme.colors.ferrowSage, 0.15)
            Icon { anchors.centerIn: parent; name: "key.fill"; size: 40; color: Theme.colors.ferrowSage }
        }
        HeadlineText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Add a passkey for faster sign-in")
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 10
            BenefitRow { icon: "key.fill"; label: qsTr("Sign in with one confirmation") }
            BenefitRow { icon: "key.slash"; label: qsTr("No password needed") }
            BenefitRow { icon: "lock.fill"; label: qsTr("Kept in this computer's keyring") }
        }
        AccountErrorBanner {
            visible: page.form ? page.form.hasError : false
            message: page.form ? page.form.errorMessage : ""
            onDismissed: page.form.dismissError()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16
            FerrowButton {
                objectName: "setUpPasskeyButton"
                Layout.fillWidth: true
                buttonStyle: "primary"
                showsSpinner: page.registering
                text: page.registering ? qsTr("Setting Up...") : qsTr("Set Up Passkey")
                enabled: !page.registering
                onClicked: page.form.setUp()
            }
            FerrowButton {
                objectName: "passkeyPromptSkip"
                Layout.alignment: Qt.AlignHCenter
                buttonStyle: "text"
                text: qsTr("Skip for now")
                enabled: !page.registering
                onClicked: page.call("onSkip")
            }
        }
    }
    ColumnLayout {
        objectName: "passkeyAdded"
        Layout.fillWidth: true
        Layout.topMargin: 40
        visible: page.done
        spacing: 16
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 80
            implicitHeight: 80
            radius: 40
            color: Theme.faded(Theme.colors.ferrowSage, 0.15)
            Icon { anchors.centerIn: parent; name: "checkmark.circle.fill"; size: 48; color: Theme.colors.ferrowSage }
        }
        HeadlineText {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Passkey Added!")
        }
        BodyText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Your passkey has been set up successfully.")
            color: Theme.colors.textSecondary
        }
    }
}
