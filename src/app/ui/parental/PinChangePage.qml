import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// Replacing the PIN. `form` is a PinChangeModel; `success` comes 1.5 s
// after the success banner, with back and Escape off meanwhile.
Rectangle {
    id: page
    objectName: "pinChangePage"
    property var form: null
    signal back()
    signal success()

    implicitWidth: 640
    implicitHeight: 780
    color: Theme.colors.windowBackground
    focus: true
    Keys.onEscapePressed: if (!form || !form.isLoading) page.back()
    Connections { target: page.form; function onSucceeded() { page.success() } }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PaneHeader {
            Layout.fillWidth: true
            title: qsTr("Change PIN")
            backEnabled: !page.form || !page.form.isLoading
            onBack: page.back()
        }
        PageScroll {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            bottomMargin: 0
            ColumnLayout {
                width: Math.min(420, scroll.availableWidth - 32)
                x: (scroll.availableWidth - width) / 2
                spacing: 24
                ColumnLayout {
                    Layout.topMargin: 24
                    Layout.fillWidth: true
                    spacing: 12
                    Icon { Layout.alignment: Qt.AlignHCenter; name: "key.fill"; size: 48; color: Theme.colors.sage }
                    HeadlineText {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Change Your PIN")
                        font.pixelSize: 18
                    }
                    BodyText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTr("Enter your current PIN and choose a new one")
                        color: Theme.colors.textSecondary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        PaneSection { text: qsTr("Current PIN") }
                        PanePinField {
                            objectName: "currentField"
                            Layout.fillWidth: true
                            placeholder: qsTr("Enter current PIN")
                            showToggle: false
                            value: page.form ? page.form.currentPin : ""
                            inputFocus: true
                            onEdited: (text) => { if (page.form) page.form.currentPin = text }
                        }
                    }
                    Rectangle { Layout.fillWidth: true; Layout.topMargin: 4; Layout.bottomMargin: 4; height: 1; color: Theme.colors.separator }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        PaneSection { text: qsTr("New PIN") }
                        PanePinField {
                            objectName: "newField"
                            Layout.fillWidth: true
                            placeholder: qsTr("4-8 digit PIN")
                            value: page.form ? page.form.newPin : ""
                            fieldState: page.form ? page.form.newPinState : "normal"
                            message: page.form ? qsTranslate("Ferrow", page.form.newPinMessage) : ""
                            onEdited: (text) => { if (page.form) page.form.newPin = text }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        PaneSection { text: qsTr("Confirm New PIN") }
                        PanePinField {
                            objectName: "confirmField"
                            Layout.fillWidth: true
                            placeholder: qsTr("Re-enter new PIN")
                            value: page.form ? page.form.confirmPin : ""
                            fieldState: page.form ? page.form.confirmState : "normal"
                            message: page.form ? qsTranslate("Ferrow", page.form.confirmMessage) : ""
                            onEdited: (text) => { if (page.form) page.form.confirmPin = text }
                        }
                    }
                }
                PaneBanner {
                    visible: page.form && page.form.error !== ""
                    Layout.fillWidth: true
                    text: page.form ? qsTranslate("Ferrow", page.form.error) : ""
                }
                PaneBanner {
                    visible: page.form && page.form.showSuccess
                    Layout.fillWidth: true
                    symbol: "checkmark.circle.fill"
                    tint: Theme.colors.sage
                    text: qsTr("PIN changed successfully!")
                }
                PaneButton {
                    objectName: "submitButton"
                    Layout.fillWidth: true
                    enabled: page.form ? page.form.canSubmit && !page.form.isLoading : false
                    busy: page.form ? page.form.isLoading : false
                    text: qsTr("Change PIN")
                    onClicked: page.form.submit()
                }
                Item { implicitHeight: 8 }
            }
        }
    }
}
