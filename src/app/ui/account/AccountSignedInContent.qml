import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// What the account page shows for the signed-in user, in the order the
// sections model gives: the account card (address, region, "Verified"),
// the connection banner, the passkey card, the verification prompt,
// parental controls and devices, this computer, security, sign-out and
// deletion (both inert while the parental lock is engaged). Texts from the
// account are shown as plain text.
ColumnLayout {
    id: content
    property QtObject screen: null
    property QtObject sections: null
    property QtObject connection: null
    readonly property var shown: sections ? sections.sections : []
    readonly property bool locked: sections ? sections.lockEngaged : false
    readonly property bool offline: sections ? sections.isOffline : false
    // Parental control has its PIN (the settings are protected by it).
    property bool pinSet: false
    objectName: "signedInContent"
    spacing: 16

    AccountSectionCard {
        objectName: "accountSection"
        caption: qsTr("Account")
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12
            Icon { name: "person.crop.circle.fill"; size: 32; color: Theme.colors.ferrowSage }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                BodyText {
                    objectName: "userEmail"
                    Layout.fillWidth: true
                    // Beside the icon in a right-to-left page too.
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideMiddle
                    textFormat: Text.PlainText
                    text: content.sections ? content.sections.userEmail : ""
                    Accessible.name: text
                    font.weight: Font.Medium
                }
                Row {
                    spacing: 4
                    // The data region as the backend names it, in capitals, untranslated.
                    Rectangle {
                        objectName: "regionChip"
                        anchors.verticalCenter: parent.verticalCenter
                        width: regionText.implicitWidth + 12
                        height: regionText.implicitHeight + 4
                        radius: 4
                        color: Theme.faded(Theme.colors.ferrowSage, 0.1)
                        CaptionText {
                            id: regionText
                            objectName: "regionText"
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: content.sections ? content.sections.userRegion.toUpperCase() : ""
                            Accessible.name: text
                            font.pixelSize: 10
                            color: Theme.colors.ferrowSage
                        }
                    }
                    Row {
                        objectName: "verifiedSeal"
                        visible: content.sections ? content.sections.emailVerified : false
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Icon { anchors.verticalCenter: parent.verticalCenter; name: "checkmark.seal.fill"; size: 11
                               color: Theme.colors.ferrowSage }
                        CaptionText {
                            objectName: "verifiedText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Verified")
                            Accessible.name: text
                            font.pixelSize: 10
                            color: Theme.colors.ferrowSage
                        }
                    }
                }
            }
        }
    }
    ConnectionStateBanner { Layout.fillWidth: true; connection: content.connection }
    // The keyring did not store the session: said, with the way to ask it again.
    Rectangle {
        objectName: "sessionUnsavedNotice"
        visible: content.shown.indexOf("sessionUnsaved") >= 0
        Layout.fillWidth: true
        implicitHeight: unsaved.implicitHeight + 24
        radius: 8
        color: Theme.faded(Theme.colors.ferrowWarning, 0.1)
        border.width: 1
        border.color: Theme.faded(Theme.colors.ferrowWarning, 0.4)
        RowLayout {
            id: unsaved
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Icon { Layout.alignment: Qt.AlignTop; name: "exclamationmark.triangle.fill"; size: 18
                   color: Theme.colors.ferrowWarning }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                BodyText {
                    objectName: "sessionUnsavedTitle"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Your sign-in will not be kept")
                    Accessible.name: text
                    font.weight: Font.Medium
                }
                CaptionText {
                    objectName: "sessionUnsavedDetail"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("The keyring did not store it, so you will be signed out when Ferrow quits.")
                    Accessible.name: text
                }
            }
            FerrowButton {
                objectName: "saveSessionButton"
                Layout.alignment: Qt.AlignVCenter
                buttonStyle: "secondary"
                showsSpinner: content.sections ? content.sections.isSavingSession : false
                enabled: content.sections ? !content.sections.isSavingSession : false
                text: qsTr("Try Again")
                onClicked: content.sections.saveSessionAgain()
            }
        }
    }
    Rectangle {
        objectName: "passkeyNag"
        visible: content.shown.indexOf("passkeyNag") >= 0
        Layout.fillWidth: true
        implicitHeight: nag.implicitHeight + 24
        radius: 8
        color: Theme.faded(Theme.colors.ferrowSage, 0.08)
        ColumnLayout {
            id: nag
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Icon { Layout.alignment: Qt.AlignTop; name: "person.badge.key.fill"; size: 20; color: Theme.colors.ferrowSage }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    BodyText {
                        text: qsTr("Secure your account")
                        font.weight: Font.Medium
                    }
                    CaptionText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("Sign in faster with a passkey")
                    }
                }
                Icon {
                    objectName: "dismissNagButton"
                    Layout.alignment: Qt.AlignTop
                    name: "xmark"
                    size: 14
                    color: Theme.colors.textSecondary
                    MouseArea { anchors.fill: parent; onClicked: content.sections.dismissPasskeyNag() }
                    FocusRing { radius: 4; onActivated: content.sections.dismissPasskeyNag() }
                }
            }
            CaptionText {
                objectName: "passkeyNagError"
                visible: text !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: content.sections ? content.sections.passkeyNagError : ""
                color: Theme.colors.ferrowError
            }
            FerrowButton {
                objectName: "setUpPasskeyButton"
                Layout.fillWidth: true
                buttonStyle: "secondary"
                showsSpinner: content.sections ? content.sections.isRegisteringPasskeyFromNag : false
                enabled: content.sections ? !content.sections.isRegisteringPasskeyFromNag : false
                text: qsTr("Set Up Passkey")
                onClicked: content.sections.setUpPasskeyFromNag()
            }
        }
    }
    AccountSectionCard {
        objectName: "emailVerificationSection"
        visible: content.shown.indexOf("emailVerification") >= 0
        caption: qsTr("Email Verification")
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12
            Icon { name: "exclamationmark.triangle.fill"; size: 18; color: Theme.colors.ferrowWarning }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                BodyText {
                    objectName: "verificationTitle"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Email Not Verified")
                    Accessible.name: text
                    font.weight: Font.Medium
                }
                CaptionText {
                    objectName: "verificationDetail"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Verify your email to access all features")
                    Accessible.name: text
                }
            }
            FerrowButton {
                objectName: "verifyEmailButton"
                buttonStyle: "primary"
                text: qsTr("Verify Email")
                onClicked: content.screen.open("verifyEmail")
            }
        }
    }
    AccountSectionCard {
        caption: qsTr("Parental Controls")
        AccountRow {
            objectName: "parentalControlsRow"
            symbol: "lock.shield"
            symbolTint: Theme.colors.ferrowSage
            // Not the section's caption again: what the page behind it does.
            text: qsTr("Settings PIN")
            detail: content.pinSet ? qsTr("Settings are protected with a PIN") : qsTr("Protect settings with a PIN")
            onClicked: content.screen.open("parentalControls")
        }
    }
    AccountSectionCard {
        caption: qsTr("Devices")
        AccountRow {
            objectName: "devicesRow"
            symbol: "laptopcomputer"
            symbolTint: Theme.colors.ferrowSage
            text: qsTr("Manage Devices")
            detail: qsTr("View and manage protected devices")
            onClicked: content.screen.open("deviceManagement")
        }
    }
    // This computer, the current session; not a button.
    AccountSectionCard {
        caption: qsTr("Your Devices")
        RowLayout {
            objectName: "thisComputerRow"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12
            Icon { Layout.preferredWidth: 24; name: "laptopcomputer"; size: 18; color: Theme.colors.textSecondary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                BodyText {
                    objectName: "computerName"
                    Layout.fillWidth: true
                    // Beside the icon in a right-to-left page too.
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: content.sections ? content.sections.computerName : ""
                    Accessible.name: text
                    font.weight: Font.Medium
                }
                CaptionText {
                    objectName: "currentSessionText"
                    Layout.fillWidth: true
                    // Not in touch with the backend: the session is not live, say so.
                    text: content.offline ? qsTr("Current session") + " \u2022 " + qsTr("Offline")
                                          : qsTr("Current session")
                    Accessible.name: text
                }
            }
            Rectangle {
                objectName: "currentSessionDot"
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: content.offline ? Theme.colors.ferrowWarning : Theme.colors.ferrowSage
            }
        }
    }
    AccountSectionCard {
        caption: qsTr("Security")
        AccountRow {
            objectName: "passkeysRow"
            symbol: "person.badge.key.fill"
            symbolTint: Theme.colors.ferrowSage
            text: qsTr("Passkeys")
            detail: qsTr("Sign in with a passkey on this computer")
            onClicked: content.screen.open("passkeyManagement")
        }
    }
    AccountSectionCard {
        caption: qsTr("Account Actions")
        AccountRow {
            objectName: "signOutRow"
            symbol: "rectangle.portrait.and.arrow.right"
            text: qsTr("Sign Out")
            locked: content.locked
            enabled: !content.locked
            onClicked: content.sections.signOut()
        }
    }
    Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }
    Rectangle {
        objectName: "deleteAccountButton"
        Layout.fillWidth: true
        implicitHeight: deleteRow.implicitHeight + 24
        radius: 8
        color: Theme.colors.cardBackground
        opacity: content.locked ? 0.6 : 1
        Row {
            id: deleteRow
            anchors.centerIn: parent
            spacing: 6
            Icon { anchors.verticalCenter: parent.verticalCenter; name: "trash"; size: 15
                   color: content.locked ? Theme.colors.textSecondary : Theme.colors.ferrowError }
            BodyText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Delete Account")
                color: content.locked ? Theme.colors.textSecondary : Theme.colors.ferrowError
            }
            Icon { anchors.verticalCenter: parent.verticalCenter; visible: content.locked; name: "lock.fill"; size: 12
                   color: Theme.colors.textSecondary }
        }
        MouseArea { anchors.fill: parent; enabled: !content.locked; onClicked: content.sections.requestAccountDeletion() }
        FocusRing { enabled: !content.locked; onActivated: content.sections.requestAccountDeletion() }
    }
    CaptionText {
        objectName: "deletionError"
        visible: text !== ""
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: content.sections ? content.sections.deletionError : ""
        color: Theme.colors.ferrowError
    }
    Dialog {
        objectName: "deleteConfirmation"
        title: qsTr("Delete Account?")
        modal: true
        width: 380
        anchors.centerIn: Overlay.overlay
        visible: content.sections ? content.sections.showingDeleteConfirmation : false
        onClosed: if (content.sections) content.sections.showingDeleteConfirmation = false
        contentItem: Text {
            wrapMode: Text.Wrap
            text: qsTr("This will schedule your account for deletion. After 30 days, all account data will be permanently removed. This action cannot be undone.")
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            color: Theme.colors.textPrimary
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmDeleteButton"
                text: qsTr("Delete Account")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: content.sections.confirmAccountDeletion()
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }
}
