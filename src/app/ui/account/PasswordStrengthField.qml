import QtQuick
import QtQuick.Layouts
import Ferrow

// A new password with its four-segment meter, the level's name and the
// checklist (or "All requirements met"), then the confirmation field with
// whether the two agree. `strength` is a form's strength description.
ColumnLayout {
    id: field
    property string title: ""
    property string password: ""
    property string confirmation: ""
    property var strength: ({})
    property bool disabled: false
    signal passwordEdited(string text)
    signal confirmationEdited(string text)

    readonly property int segments: strength.segments !== undefined ? strength.segments : 0
    readonly property var flags: strength.flags !== undefined ? strength.flags : [false, false, false, false, false]
    readonly property color levelColor: {
        switch (strength.level) {
        case "weak": return Theme.colors.ferrowError
        case "fair": return Theme.colors.ferrowWarning
        case "good": return Theme.blue
        case "strong": return Theme.colors.ferrowSage
        }
        return Theme.colors.ferrowDisabled
    }
    readonly property var requirementTexts: [qsTr("At least 8 characters"), qsTr("Contains uppercase letter"),
        qsTr("Contains lowercase letter"), qsTr("Contains number"), qsTr("Contains special character")]

    Layout.fillWidth: true
    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        FerrowTextField {
            objectName: "newPasswordField"
            Layout.fillWidth: true
            placeholder: field.title
            contentType: "newPassword"
            secure: true
            text: field.password
            fieldState: field.disabled ? "disabled" : "normal"
            onTextChanged: if (text !== field.password) field.passwordEdited(text)
        }
        ColumnLayout {
            objectName: "strengthMeter"
            visible: field.password !== ""
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: 4
                    Rectangle {
                        required property int index
                        Layout.fillWidth: true
                        implicitHeight: 4
                        radius: 2
                        color: index < field.segments ? field.levelColor : Theme.faded(Theme.colors.textSecondary, 0.3)
                    }
                }
                CaptionText {
                    objectName: "strengthLabel"
                    Layout.preferredWidth: 50
                    horizontalAlignment: Text.AlignRight
                    text: field.strength.label ? qsTranslate("PasswordStrength", field.strength.label) : ""
                    font.pixelSize: Theme.captionSize - 1
                    font.weight: Font.Medium
                    color: field.levelColor
                }
            }
            ColumnLayout {
                visible: !field.strength.allMet
                spacing: 2
                Repeater {
                    model: 5
                    Row {
                        required property int index
                        spacing: 4
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: field.flags[index] ? "checkmark.circle.fill" : "circle"
                            size: 12
                            color: field.flags[index] ? Theme.colors.ferrowSage : Theme.colors.textSecondary
                        }
                        CaptionText {
                            text: field.requirementTexts[index]
                            font.pixelSize: Theme.captionSize - 1
                            color: field.flags[index] ? Theme.colors.textPrimary : Theme.colors.textSecondary
                        }
                    }
                }
            }
            Row {
                visible: field.strength.allMet === true
                spacing: 6
                Accessible.name: qsTr("Password requirements: all 5 requirements met")
                Icon { name: "checkmark.circle.fill"; size: 13; color: Theme.colors.ferrowSage }
                CaptionText {
                    text: qsTr("All requirements met")
                    color: Theme.colors.ferrowSage
                }
            }
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        FerrowTextField {
            objectName: "confirmPasswordField"
            Layout.fillWidth: true
            placeholder: qsTr("Confirm Password")
            contentType: "newPassword"
            secure: true
            text: field.confirmation
            fieldState: field.disabled ? "disabled"
                      : field.strength.match === "match" ? "success"
                      : field.strength.match === "mismatch" ? "error" : "normal"
            onTextChanged: if (text !== field.confirmation) field.confirmationEdited(text)
        }
        CaptionText {
            objectName: "matchMessage"
            visible: field.strength.match === "match" || field.strength.match === "mismatch"
            text: field.strength.match === "match" ? qsTr("Passwords match") : qsTr("Passwords do not match")
            color: field.strength.match === "match" ? Theme.colors.ferrowSage : Theme.colors.ferrowError
        }
    }
}
