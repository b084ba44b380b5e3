import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Ferrow

// The passkey confirmation of this computer: creating a passkey (no
// choices), or choosing one of `choices` to sign in. Continue reports the
// chosen index (0 when creating); Cancel and closing the window report
// nothing.
Window {
    id: dialog
    objectName: "passkeyPrompt"
    property string message
    property var choices: []
    property int choice: 0
    property bool finished: false
    signal answered(int choice)
    signal canceled()

    function accept() {
        if (finished) return
        finished = true
        answered(choices.length > 0 ? choice : 0)
    }
    function cancel() {
        if (finished) return
        finished = true
        canceled()
    }

    width: 380
    height: layout.implicitHeight + 2 * Theme.spacing
    minimumWidth: 320
    title: qsTr("Passkey")
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    color: Theme.colors.windowBackground
    onClosing: cancel()

    ColumnLayout {
        LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
        LayoutMirroring.childrenInherit: true
        id: layout
        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: Theme.spacing

        BodyText {
            objectName: "passkeyMessage"
            Layout.fillWidth: true
            text: dialog.message
            wrapMode: Text.WordWrap
        }
        ComboBox {
            objectName: "passkeyChoices"
            Layout.fillWidth: true
            visible: dialog.choices.length > 0
            model: dialog.choices
            currentIndex: dialog.choice
            onActivated: (index) => dialog.choice = index
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacing / 2
            Button {
                objectName: "passkeyCancel"
                text: qsTr("Cancel")
                onClicked: dialog.cancel()
            }
            Button {
                objectName: "passkeyContinue"
                text: qsTr("Continue")
                highlighted: true
                onClicked: dialog.accept()
            }
        }
    }
}
