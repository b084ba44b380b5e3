import QtQuick
import Ferrow

// Stand-in for the set-up and repair wizard: the start-up check's current
// step and its state.
Rectangle {
    id: view
    property QtObject manager: null
    readonly property var stepNames: ["", qsTr("Installation"), qsTr("DNS proxy"), qsTr("Content filter"),
                                      qsTr("DNS filtering"), qsTr("Content filtering"), qsTr("Location services"),
                                      qsTr("Complete")]
    readonly property var stateNames: [qsTr("Pending"), qsTr("Waiting for you"), qsTr("Waiting for approval"),
                                       qsTr("Confirmed"), qsTr("Checking"), qsTr("Done")]
    // The last step reached: the user may finish.
    readonly property bool isComplete: manager ? manager.currentStep === 7 : false
    signal finished()
    objectName: "startupCheckView"
    implicitWidth: 600
    implicitHeight: 700
    color: Theme.colors.windowBackground
    Column {
        anchors.centerIn: parent
        spacing: 12
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            source: "images/AppIcon.svg"
            sourceSize: Qt.size(192, 192)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Setting up Ferrow")
            font.family: Theme.fontFamily
            font.pixelSize: Theme.titleSize
            font.weight: Font.Bold
            color: Theme.colors.textPrimary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "startupStep"
            text: view.manager ? (view.stepNames[view.manager.currentStep] || ("" + view.manager.currentStep)) : ""
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            color: Theme.colors.textSecondary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "startupState"
            text: view.manager ? (view.stateNames[view.manager.stepState] || ("" + view.manager.stepState)) : ""
            font.family: Theme.fontFamily
            font.pixelSize: Theme.captionSize
            color: Theme.colors.textTertiary
        }
        FerrowButton {
            objectName: "startupFinishButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.isComplete
            width: 200
            text: qsTr("Continue")
            onClicked: view.finished()
        }
    }
}
