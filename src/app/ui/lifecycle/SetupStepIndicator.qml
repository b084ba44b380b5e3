import QtQuick
import QtQuick.Layouts
import Ferrow

// The set-up wizard's six steps: numbered circles joined by lines, green
// when done and in the accent colour for the current one.
RowLayout {
    id: indicator
    property QtObject wizard: null
    objectName: "stepIndicator"
    spacing: 0
    SystemColors { id: sys }
    Repeater {
        model: 6
        RowLayout {
            spacing: 0
            Layout.fillWidth: index < 5
            readonly property string state: indicator.wizard ? indicator.wizard.circleStates[index] : "upcoming"
            Column {
                spacing: 6
                Layout.preferredWidth: 56
                Rectangle {
                    objectName: "stepCircle" + (index + 1)
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 32; height: 32; radius: 16
                    color: parent.parent.state === "completed" ? sys.green
                         : parent.parent.state === "current" ? Theme.colors.systemAccent
                         : Theme.faded(Theme.colors.textSecondary, 0.15)
                    Icon { anchors.centerIn: parent; visible: parent.parent.parent.state === "completed"; name: "checkmark"; size: 16; color: Theme.onFill(sys.green) }
                    HeadlineText {
                        anchors.centerIn: parent
                        visible: parent.parent.parent.state !== "completed"
                        text: "" + (index + 1)
                        font.pixelSize: 14
                        color: parent.parent.parent.state === "current" ? Theme.onFill(Theme.colors.systemAccent) : Theme.colors.textSecondary
                    }
                }
                CaptionText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: indicator.wizard ? indicator.wizard.shortTitles[index] : ""
                    color: parent.parent.state === "current" ? Theme.colors.textPrimary : Theme.colors.textSecondary
                }
            }
            Rectangle {
                visible: index < 5
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 15
                height: 2
                color: parent.state === "completed" ? sys.green : Theme.faded(Theme.colors.textSecondary, 0.3)
            }
        }
    }
}
