import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// Choosing the PIN, which switches parental control on. `form` is a PinSetupModel.
Rectangle {
    id: page
    objectName: "pinSetupPage"
    property var form: null
    signal back()
    signal success()

    implicitWidth: 640
    implicitHeight: 760
    color: Theme.colors.windowBackground
    focus: true
    Keys.onEscapePressed: if (!form || !form.isLoading) page.back()
    Connections { target: page.form; function onSucceeded() { page.success() } }
    // Return in either field is the form's default action, taken once every requirement is met.
    function submitIfReady() {
        if (page.form && page.form.canSubmit && !page.form.isLoading) page.form.submit()
    }

    component Rule: RowLayout {
        property bool met
        property string label
        spacing: 8
        Icon { name: parent.met ? "checkmark.circle.fill" : "circle"; size: 14; color: parent.met ? Theme.colors.sage : Theme.colors.textSecondary }
        CaptionText {
            text: parent.label
            color: parent.met ? Theme.colors.textPrimary : Theme.colors.textSecondary
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PaneHeader {
            Layout.fillWidth: true
            title: qsTr("Set Up PIN")
            backEnabled: !page.form || !page.form.isLoading
            onBack: page.back()
        }
        PageScroll {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            bottomMargin: 0
            // Compact enough that the button shows in the main window at its default size.
            ColumnLayout {
                width: Math.min(420, scroll.availableWidth - 32)
                x: (scroll.availableWidth - width) / 2
                spacing: 16
                ColumnLayout {
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    spacing: 8
                    Icon { Layout.alignment: Qt.AlignHCenter; name: "lock.shield.fill"; size: 36; color: Theme.colors.sage }
                    HeadlineText {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Create a PIN")
                        font.pixelSize: 18
                    }
                    BodyText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTr("This PIN will be required to change filtering settings. Make sure to remember it!")
                        color: Theme.colors.textSecondary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        PaneSection { text: qsTr("Enter PIN") }
                        PanePinField {
                            objectName: "pinField"
                            Layout.fillWidth: true
                            placeholder: qsTr("4-8 digit PIN")
                            value: page.form ? page.form.pin : ""
                            fieldState: page.form ? page.form.pinState : "normal"
                            message: page.form ? qsTranslate("Ferrow", page.form.pinMessage) : ""
                            inputFocus: true
                            onEdited: (text) => { if (page.form) page.form.pin = text }
                            onAccepted: page.submitIfReady()
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        PaneSection { text: qsTr("Confirm PIN") }
                        PanePinField {
                            objectName: "confirmField"
                            Layout.fillWidth: true
                            placeholder: qsTr("Re-enter PIN")
                            value: page.form ? page.form.confirmPin : ""
                            fieldState: page.form ? page.form.confirmState : "normal"
                            message: page.form ? qsTranslate("Ferrow", page.form.confirmMessage) : ""
                            onEdited: (text) => { if (page.form) page.form.confirmPin = text }
                            onAccepted: page.submitIfReady()
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    PaneSection { text: qsTr("Requirements") }
                    ColumnLayout {
                        spacing: 6
                        Rule { met: page.form ? page.form.hasMinimumLength : false; label: qsTr("At least 4 digits") }
                        Rule { met: page.form ? page.form.withinMaximumLength : false; label: qsTr("No more than 8 digits") }
                        // Not met before a digit is typed: a tick beside an empty field reads as done.
                        Rule {
                            objectName: "numbersOnlyRule"
                            met: page.form ? page.form.numbersOnly && page.form.pin !== "" : false
                            label: qsTr("Numbers only")
                        }
                        Rule { met: page.form ? page.form.pinsMatch : false; label: qsTr("PINs match") }
                    }
                }
                PaneBanner {
                    visible: page.form && page.form.error !== ""
                    Layout.fillWidth: true
                    text: page.form ? qsTranslate("Ferrow", page.form.error) : ""
                }
                PaneButton {
                    objectName: "submitButton"
                    Layout.fillWidth: true
                    enabled: page.form ? page.form.canSubmit && !page.form.isLoading : false
                    busy: page.form ? page.form.isLoading : false
                    text: qsTr("Enable Parental Controls")
                    onClicked: page.form.submit()
                }
                Item { implicitHeight: 8 }
            }
        }
    }
}
