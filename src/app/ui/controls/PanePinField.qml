import QtQuick
import QtQuick.Controls
import Ferrow

// A masked PIN entry with its state: "error" (red border, message under
// it), "success" (check mark), "normal" or "disabled". `edited` carries
// every edit; the owner's filtered value comes back through `value`.
Column {
    id: field
    property string value
    property string placeholder
    property string fieldState: "normal"
    property string message
    property bool showToggle: true
    property alias inputFocus: input.focus
    signal edited(string text)
    signal accepted()

    // Keyboard focus into the input, as Tab would bring it.
    function focusInput() { input.forceActiveFocus(Qt.TabFocusReason) }

    spacing: 4
    onValueChanged: if (input.text !== value) input.text = value
    Rectangle {
        width: field.width
        height: 34
        radius: 6
        color: field.fieldState === "disabled" ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : Theme.colors.controlBackground
        // Focus as the shared text field shows it: a wider sage border and its halo.
        border.width: input.activeFocus ? 2 : 1
        border.color: field.fieldState === "error" ? Theme.colors.ferrowError
                    : field.fieldState === "success" || input.activeFocus ? Theme.colors.sage : Theme.colors.separator
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 9
            color: "transparent"
            border.width: 3
            border.color: Theme.tone(ControlStyles.fieldHalo(field.fieldState === "success" ? "normal" : field.fieldState,
                                                             input.activeFocus))
        }
        TextInput {
            id: input
            property bool revealed: false
            activeFocusOnTab: true
            anchors.left: parent.left
            anchors.right: marks.left
            anchors.leftMargin: 10
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            echoMode: revealed ? TextInput.Normal : TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            readOnly: field.fieldState === "disabled"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            color: Theme.colors.textPrimary
            clip: true
            Component.onCompleted: text = field.value
            // The owner filters every edit; what it keeps is what shows.
            onTextEdited: {
                field.edited(text)
                if (text !== field.value) text = field.value
            }
            onAccepted: field.accepted()
            Text {
                visible: input.text.length === 0
                text: field.placeholder
                font: input.font
                color: Theme.colors.textTertiary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            id: marks
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                visible: field.fieldState === "success" || field.fieldState === "error"
                name: field.fieldState === "success" ? "checkmark.circle.fill" : "exclamationmark.circle.fill"
                size: 16
                color: field.fieldState === "success" ? Theme.colors.sage : Theme.colors.ferrowError
            }
            // The pointer's only: Tab goes from one PIN field straight to the next.
            Icon {
                objectName: "revealPinButton"
                visible: field.showToggle
                name: input.revealed ? "eye.slash.fill" : "eye.fill"
                size: 16
                color: Theme.colors.textSecondary
                MouseArea { anchors.fill: parent; onClicked: input.revealed = !input.revealed }
            }
        }
    }
    CaptionText {
        visible: field.fieldState === "error" && field.message !== ""
        width: field.width
        wrapMode: Text.WordWrap
        text: field.message
        color: Theme.colors.ferrowError
    }
}
