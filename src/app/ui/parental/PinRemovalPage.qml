import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// Switching parental control off with the current PIN. `form` is a PinRemovalModel.
Rectangle {
    id: page
    objectName: "pinRemovalPage"
    property var form: null
    signal back()
    signal success()

    implicitWidth: 640
    implicitHeight: 620
    color: Theme.colors.windowBackground
    focus: true
    Keys.onEscapePressed: if (!form || !form.isDisabling) page.back()
    Connections {
        target: page.form
        function onSucceeded() { page.success() }
        function onFocusRequested() { field.focusInput() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PaneHeader {
            Layout.fillWidth: true
            title: qsTr("Disable Parental Controls")
            backEnabled: !page.form || !page.form.isDisabling
            onBack: page.back()
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.separator }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 24
            spacing: 24
            Item { implicitHeight: 20; Layout.fillWidth: true }
            Icon { Layout.alignment: Qt.AlignHCenter; name: "exclamationmark.triangle.fill"; size: 48; color: Theme.colors.sand }
            HeadlineText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Disable Parental Controls")
                font.pixelSize: 18
            }
            BodyText {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Enter your PIN to disable parental controls. Anyone will be able to change filtering settings.")
                color: Theme.colors.textSecondary
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(280, page.width - 48)
                Layout.maximumWidth: 280
                spacing: 8
                PanePinField {
                    id: field
                    objectName: "pinField"
                    Layout.fillWidth: true
                    placeholder: qsTr("Enter PIN")
                    // Removal asks for the PIN once, masked, with nothing to show it.
                    showToggle: false
                    value: page.form ? page.form.pin : ""
                    fieldState: page.form ? page.form.fieldState : "normal"
                    inputFocus: true
                    onEdited: (text) => { if (page.form) page.form.pin = text }
                    onAccepted: if (page.form) page.form.submit()
                }
                CaptionText {
                    visible: page.form && page.form.error !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: page.form ? qsTranslate("Ferrow", page.form.error) : ""
                    color: Theme.colors.ferrowError
                }
            }
            PaneButton {
                objectName: "submitButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(280, page.width - 48)
                kind: "destructive"
                enabled: page.form ? page.form.canSubmit : false
                busy: page.form ? page.form.isDisabling : false
                text: qsTr("Disable")
                onClicked: page.form.submit()
            }
            Item { Layout.fillHeight: true }
        }
    }
}
