import QtQuick
import Ferrow

// A single-line field with a validation state ("normal", "error",
// "success", "disabled") and, for an error, an optional message below it.
// `secure` masks the input; `showToggle` then offers a reveal button while
// there is text. The field's text is never logged.
Item {
    id: field
    property string placeholder: ""
    property alias text: input.text
    property string fieldState: "normal"
    property var errorMessage: undefined   // a text, or undefined for none
    property string contentType: ""
    property bool secure: false
    property bool showToggle: false
    property bool isRevealed: false
    readonly property bool isFocused: input.activeFocus
    readonly property bool isHovering: hover.hovered
    readonly property bool showsMessage: fieldState === "error" && errorMessage !== undefined

    // Keyboard focus into the input, as Tab would bring it.
    function focusInput() { input.forceActiveFocus(Qt.TabFocusReason) }

    implicitWidth: 260
    implicitHeight: stack.implicitHeight

    Column {
    id: stack
    width: field.width
    spacing: 4
    Item {
        width: field.width
        height: box.height

        // The halo: focus wins over error.
        Rectangle {
            anchors.fill: box
            anchors.margins: -3
            radius: 11
            color: "transparent"
            border.width: 3
            border.color: Theme.tone(ControlStyles.fieldHalo(field.fieldState, field.isFocused))
        }
        Rectangle {
            id: box
            width: parent.width
            height: row.implicitHeight + 20
            radius: 8
            color: Theme.tone(ControlStyles.fieldFill(field.fieldState))
            border.width: ControlStyles.fieldBorderWidth(field.fieldState, field.isFocused, field.isHovering)
            border.color: Theme.tone(ControlStyles.fieldBorder(field.fieldState, field.isFocused, field.isHovering))
            Behavior on border.color { ColorAnimation { duration: Theme.animationDuration } }
            HoverHandler { id: hover }

            Row {
                id: row
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                TextInput {
                    id: input
                    width: row.width - (reveal.visible ? reveal.width + 8 : 0) - (stateIcon.visible ? stateIcon.width + 8 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    clip: true
                    activeFocusOnTab: true
                    enabled: field.fieldState !== "disabled"
                    echoMode: field.secure && !field.isRevealed ? TextInput.Password : TextInput.Normal
                    inputMethodHints: ControlStyles.inputMethodHints(field.contentType)
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.bodySize
                    color: Theme.colors.textPrimary
                    selectByMouse: true
                    Text {
                        visible: input.text.length === 0
                        text: field.placeholder
                        font: input.font
                        color: Theme.colors.textTertiary
                    }
                }
                Icon {
                    id: reveal
                    objectName: "revealTextButton"
                    visible: field.secure && field.showToggle && input.text.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    name: field.isRevealed ? "eye.slash.fill" : "eye.fill"
                    size: 16
                    color: Theme.colors.textSecondary
                    TapHandler { onTapped: field.isRevealed = !field.isRevealed }
                    FocusRing { radius: 4; onActivated: field.isRevealed = !field.isRevealed }
                }
                Icon {
                    id: stateIcon
                    visible: field.fieldState === "success" || field.fieldState === "error"
                    anchors.verticalCenter: parent.verticalCenter
                    name: field.fieldState === "success" ? "checkmark.circle.fill" : "exclamationmark.circle.fill"
                    size: 16
                    color: field.fieldState === "success" ? Theme.colors.ferrowSuccess : Theme.colors.ferrowError
                }
            }
        }
    }
    CaptionText {
        visible: field.showsMessage
        width: field.width
        wrapMode: Text.WordWrap
        text: field.showsMessage ? field.errorMessage : ""
        color: Theme.colors.ferrowError
    }
}
}
