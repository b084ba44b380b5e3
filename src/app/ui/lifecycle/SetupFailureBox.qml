import QtQuick
import QtQuick.Layouts
import Ferrow

// Why the set-up step's last action failed and what to do; hidden without a failure.
Rectangle {
    id: failureBox
    property QtObject wizard: null
    property SystemColors sys: SystemColors {}
    objectName: "stepFailure"
    visible: wizard ? wizard.failure !== "" : false
    Layout.fillWidth: true
    implicitHeight: visible ? failureColumn.implicitHeight + 32 : 0
    radius: 12
    color: Theme.faded(sys.red, 0.08)
    border.color: Theme.faded(sys.red, 0.3)
    border.width: 1
    ColumnLayout {
        id: failureColumn
        x: 16; y: 16
        width: parent.width - 32
        spacing: 6
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Icon { name: "xmark.circle.fill"; size: 16; color: failureBox.sys.red; Layout.alignment: Qt.AlignTop }
            BodyText {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: failureBox.wizard ? failureBox.wizard.failureTitle : ""
                font.pixelSize: 12; font.weight: Font.DemiBold
            }
        }
        BodyText {
            objectName: "stepFailureReason"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: failureBox.wizard ? failureBox.wizard.failure : ""
            font.pixelSize: 12
            color: Theme.colors.textSecondary
        }
        CaptionText {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: failureBox.wizard ? failureBox.wizard.failureAdvice : ""
        }
    }
}
