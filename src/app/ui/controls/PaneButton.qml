import QtQuick
import QtQuick.Controls
import Ferrow

// A page's button: "primary" (filled sage), "secondary" (plain) or
// "destructive" (filled red); while disabled a faint grey fill in a grey
// outline with a grey label, never a colour an enabled button has. The
// label takes what reads on the fill (a page may give a background of its own).
AbstractButton {
    id: button
    property string kind: "primary"
    property string symbol
    // The symbol after the text (a link out of the application).
    property bool symbolAfter: false
    property bool busy: false
    property bool small: false

    implicitHeight: small ? 26 : 36
    implicitWidth: content.implicitWidth + (small ? 20 : 32)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // Return and Enter press a focused button as Space does.
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
        event.accepted = true
        if (!event.isAutoRepeat) button.clicked()
    }

    FocusRing {
        takesFocus: false
        shown: button.visualFocus
    }

    background: Rectangle {
        radius: 8
        color: !button.enabled && button.kind !== "secondary" ? Theme.disabledFill
             : button.kind === "primary" ? (button.hovered ? Theme.colors.ferrowSageHover : Theme.colors.sage)
             : button.kind === "destructive" ? (button.hovered ? Theme.colors.ferrowDestructiveHover : Theme.colors.ferrowDestructive)
             : (button.hovered ? Theme.colors.separator : Theme.colors.controlBackground)
        border.width: button.kind === "secondary" || !button.enabled ? 1 : 0
        border.color: !button.enabled && button.kind !== "secondary" ? Theme.disabledBorder : Theme.colors.separator
    }
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            PaneSpinner {
                visible: button.busy
                size: 16
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                visible: button.symbol !== "" && !button.busy && !button.symbolAfter
                name: button.symbol
                size: 14
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            BodyText {
                id: label
                text: button.text
                font.pixelSize: button.small ? Theme.captionSize : Theme.bodySize
                font.weight: Font.Medium
                color: !button.enabled ? Theme.colors.textSecondary
                       : button.kind === "secondary" ? Theme.colors.textPrimary
                       : Theme.onFill(button.background ? button.background.color : Theme.colors.sage)
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                visible: button.symbol !== "" && !button.busy && button.symbolAfter
                name: button.symbol
                size: 12
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
