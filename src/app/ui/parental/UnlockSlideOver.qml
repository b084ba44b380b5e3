import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The PIN pad over the main window. `pad` is an UnlockPadModel; `success`
// comes from it (after the check mark, or at once with reduced motion).
Rectangle {
    id: view
    objectName: "unlockSlideOver"
    property var pad: null
    signal back()
    signal success()

    implicitWidth: 640
    implicitHeight: 620
    color: Theme.colors.windowBackground
    focus: true
    Keys.onEscapePressed: if (!pad || !pad.isValidating) view.back()
    // The pad takes the keyboard in its PIN field.
    function focusField() { field.focusInput() }

    Connections {
        target: view.pad
        function onSucceeded() { view.success() }
        function onShakeRequested() { shake.restart() }
    }
    Binding { target: view.pad; property: "reduceMotion"; value: Theme.reduceMotion; when: view.pad !== null }

    // The pad is opaque to input too: a click or scroll on a blank part
    // never reaches the page beneath.
    MouseArea {
        objectName: "padBackdrop"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PaneHeader {
            Layout.fillWidth: true
            title: qsTr("Unlock")
            backEnabled: !view.pad || !view.pad.isValidating
            onBack: view.back()
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.separator }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 24
            Item { implicitHeight: 32; Layout.fillWidth: true }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 80; height: 80; radius: 40
                color: Qt.rgba(Theme.colors.sage.r, Theme.colors.sage.g, Theme.colors.sage.b, 0.12)
                Icon {
                    anchors.centerIn: parent
                    visible: !view.pad || !view.pad.showSuccess
                    name: "lock.fill"
                    size: 36
                    color: Theme.colors.sage
                }
                Icon {
                    anchors.centerIn: parent
                    visible: view.pad && view.pad.showSuccess
                    name: "checkmark.circle.fill"
                    size: 48
                    color: Theme.colors.sage
                    scale: view.pad ? view.pad.successScale : 1
                    Behavior on scale { enabled: !Theme.reduceMotion; SpringAnimation { spring: 4; damping: 0.3 } }
                }
            }
            BodyText {
                Layout.alignment: Qt.AlignHCenter
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Enter your PIN to unlock\nparental controls")
                color: Theme.colors.textSecondary
            }
            PanePinField {
                id: field
                objectName: "pinField"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(280, view.width - 48)
                placeholder: qsTr("PIN")
                value: view.pad ? view.pad.pin : ""
                fieldState: view.pad ? view.pad.fieldState : "normal"
                message: view.pad ? view.pad.fieldMessage : ""
                inputFocus: true
                onEdited: (text) => { if (view.pad) view.pad.pin = text }
                onAccepted: if (view.pad) view.pad.submit()
                transform: Translate { id: offset; x: 0 }
            }
            PaneButton {
                objectName: "unlockButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(280, view.width - 48)
                implicitHeight: 44
                enabled: view.pad ? view.pad.canSubmit : false
                busy: view.pad ? view.pad.isValidating : false
                text: busy ? "" : qsTr("Unlock")
                onClicked: view.pad.submit()
            }
            Item { Layout.fillHeight: true }
        }
    }

    SequentialAnimation {
        id: shake
        NumberAnimation { target: offset; property: "x"; to: -8; duration: 80 }
        NumberAnimation { target: offset; property: "x"; to: 8; duration: 80 }
        NumberAnimation { target: offset; property: "x"; to: -6; duration: 80 }
        NumberAnimation { target: offset; property: "x"; to: 6; duration: 80 }
        NumberAnimation { target: offset; property: "x"; to: 0; duration: 120; easing.type: Easing.OutBack }
    }
}
