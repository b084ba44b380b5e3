import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The account's passkeys. `form` is a PasskeyManagementModel; renaming
// opens a page of its own, deleting asks first.
AccountFormPage {
    id: page
    objectName: "passkeyManagementPage"
    title: qsTr("Passkeys")
    backDisabled: false
    readonly property string body: form ? form.body : "loading"

    AccountListStatus {
        Layout.fillWidth: true
        visible: page.body !== "content"
        loading: page.body === "loading"
        loadingText: qsTr("Loading passkeys...")
        errorText: page.form ? page.form.errorMessage : ""
        offersUnlock: page.form ? page.form.offersKeyringUnlock : false
        unlocking: page.form ? page.form.isUnlockingKeyring : false
        onUnlock: page.form.unlockKeyring()
        onRetry: page.form.load()
    }
    Rectangle {
        Layout.fillWidth: true
        visible: page.body === "content"
        implicitHeight: info.implicitHeight + 24
        radius: 8
        color: Theme.colors.cardBackground
        RowLayout {
            id: info
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Icon { name: "person.badge.key.fill"; size: 24; color: Theme.colors.ferrowSage }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                BodyText {
                    text: qsTr("Passkeys")
                    font.weight: Font.Medium
                }
                CaptionText {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Sign in securely with a passkey. Passkeys are kept in this computer's keyring.")
                }
            }
        }
    }
    AccountErrorBanner {
        visible: page.body === "content" && page.form.hasError
        message: page.form ? page.form.errorMessage : ""
        onDismissed: page.form.dismissError()
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: page.body === "content" && rows.count > 0
        spacing: 8
        CaptionText {
            text: qsTr("Registered Passkeys")
            font.weight: Font.Medium
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: list.implicitHeight
            radius: 8
            color: Theme.colors.cardBackground
            ColumnLayout {
                id: list
                width: parent.width
                spacing: 0
                Repeater {
                    id: rows
                    model: page.form ? page.form.passkeys : []
                    AccountItemRow {
                        required property var modelData
                        required property int index
                        objectName: "passkeyRow"
                        icon: "person.badge.key.fill"
                        iconColor: Theme.colors.ferrowSage
                        name: modelData.name
                        trailingIcon: modelData.backedUp ? "icloud.fill" : ""
                        detail: qsTr("Added %1").arg(modelData.addedText) + "    " + qsTr("Last used %1").arg(modelData.lastUsedText)
                        removeText: qsTr("Delete")
                        showsDivider: index < rows.count - 1
                        onRename: page.call("onRenamePasskey", page.form.renameArguments(modelData.id))
                        onRemove: page.form.askDelete(modelData.id)
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "noPasskeysCard"
        Layout.fillWidth: true
        visible: page.body === "content" && rows.count === 0
        implicitHeight: emptyColumn.implicitHeight + 48
        radius: 8
        color: Theme.colors.cardBackground
        ColumnLayout {
            id: emptyColumn
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            Icon { Layout.alignment: Qt.AlignHCenter; name: "person.badge.key"; size: 36; color: Theme.colors.textSecondary }
            BodyText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("No Passkeys")
                font.weight: Font.Medium
            }
            CaptionText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Add a passkey to sign in quickly and securely from this computer.")
            }
        }
    }
    FerrowButton {
        objectName: "addPasskeyButton"
        Layout.fillWidth: true
        visible: page.body === "content"
        buttonStyle: "primary"
        symbol: "plus.circle.fill"
        showsSpinner: page.form ? page.form.isAdding : false
        text: page.form && page.form.isAdding ? qsTr("Adding...") : qsTr("Add Passkey")
        enabled: page.form ? !page.form.isAdding : false
        onClicked: page.form.add()
    }
    Dialog {
        id: deleteDialog
        objectName: "deletePasskeyConfirmation"
        title: qsTr("Delete Passkey")
        modal: true
        width: 380
        anchors.centerIn: Overlay.overlay
        visible: page.form ? page.form.showDeleteConfirmation : false
        // Escape or a click outside: as Cancel.
        onClosed: if (page.form && page.form.showDeleteConfirmation) page.form.cancelDelete()
        contentItem: Text {
            wrapMode: Text.Wrap
            text: page.form ? page.form.deleteMessage : ""
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            color: Theme.colors.textPrimary
        }
        footer: RowLayout {
            spacing: 12
            Item { Layout.fillWidth: true }
            FerrowButton {
                buttonStyle: "secondary"
                text: qsTr("Cancel")
                onClicked: page.form.cancelDelete()
            }
            FerrowButton {
                objectName: "confirmDeletePasskeyButton"
                Layout.rightMargin: 12
                Layout.bottomMargin: 12
                buttonStyle: "destructive"
                text: qsTr("Delete")
                onClicked: page.form.confirmDelete()
            }
        }
    }
}
