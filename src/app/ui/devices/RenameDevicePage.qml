import QtQuick
import QtQuick.Layouts
import Ferrow

// Giving a device of the account a new name. `form` is a RenameDeviceForm.
AccountFormPage {
    id: page
    objectName: "renameDevicePage"
    title: qsTr("Rename Device")
    onSubmit: if (form && form.canSave) form.save()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        CaptionText {
            text: qsTr("Device Name")
            font.weight: Font.Medium
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: card.implicitHeight + 24
            radius: 8
            color: Theme.colors.cardBackground
            RowLayout {
                id: card
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                Icon { name: "laptopcomputer"; size: 24; color: Theme.colors.ferrowSage }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    BodyText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("Give your device a name")
                        font.weight: Font.Medium
                    }
                    CaptionText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("This helps you identify devices in your account")
                    }
                }
            }
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        CaptionText {
            text: qsTr("New Name")
            font.weight: Font.Medium
        }
        FerrowTextField {
            objectName: "nameField"
            Layout.fillWidth: true
            placeholder: qsTr("Device name")
            text: page.form ? page.form.newName : ""
            fieldState: page.form ? page.form.nameState : "normal"
            onTextChanged: if (page.form) page.form.newName = text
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
        text: page.form && page.form.isLoading ? qsTr("Saving...") : qsTr("Save Changes")
        enabled: page.form ? page.form.canSave : false
        onClicked: page.form.save()
    }
}
