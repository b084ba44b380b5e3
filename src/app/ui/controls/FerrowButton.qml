import QtQuick
import QtQuick.Templates as T
import Ferrow

// A button in one of the four shared looks: "primary", "secondary",
// "destructive" or "text" (an inline link in `textColorRole`). With
// `showsSpinner` a spinner leads the label.
T.AbstractButton {
    id: control
    property string buttonStyle: "primary"
    property string textColorRole: "ferrowSage"
    property string symbol: ""
    property bool showsSpinner: false
    readonly property bool filled: buttonStyle !== "text"
    // Colour changes fade once the button is set up, not while its first
    // values arrive (a button gone by then, its page rebuilt, is left alone).
    property bool settled: false
    Component.onCompleted: Qt.callLater(() => { if (control) control.settled = true })

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: filled ? label.implicitWidth + 32 : label.implicitWidth
    implicitHeight: filled ? label.implicitHeight + 20 : label.implicitHeight
    opacity: ControlStyles.buttonOpacity(buttonStyle, enabled)
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Return and Enter press a focused button as Space does.
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
        event.accepted = true
        if (!event.isAutoRepeat) control.clicked()
    }

    FocusRing {
        takesFocus: false
        shown: control.visualFocus
        radius: control.filled ? 8 : 4
    }

    // On a fill: what reads on that fill (white on deep ones, ink on bright
    // ones); disabled, the grey of the rules.
    readonly property color fillColor: Theme.tone(ControlStyles.buttonFill(buttonStyle, enabled, pressed, hovered))
    readonly property color labelColor: (buttonStyle === "primary" || buttonStyle === "destructive") && enabled
        ? Theme.onFill(fillColor)
        : Theme.tone(ControlStyles.buttonLabel(buttonStyle, enabled, pressed, hovered, textColorRole))

    background: Rectangle {
        visible: control.filled
        radius: 8
        color: Theme.tone(ControlStyles.buttonFill(control.buttonStyle, control.enabled, control.pressed,
                                                   control.hovered))
        border.width: control.buttonStyle === "secondary" || !control.enabled ? 1 : 0
        border.color: Theme.tone(ControlStyles.buttonBorder(control.buttonStyle, control.enabled))
        Behavior on color {
            enabled: control.settled
            ColorAnimation { duration: Theme.animationDuration }
        }
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 8
            Icon {
                id: spinner
                visible: control.showsSpinner
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.clockwise"
                size: 15
                color: control.labelColor
                RotationAnimation on rotation {
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                    running: spinner.visible && control.visible && !Theme.reduceMotion
                }
            }
            Icon {
                visible: control.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: control.symbol
                size: 15
                color: control.labelColor
            }
            BodyText {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font.weight: control.filled ? Font.Medium : Font.Normal
                font.underline: ControlStyles.buttonUnderlined(control.buttonStyle, control.enabled, control.hovered)
                color: control.labelColor
            }
        }
    }
}
