import QtQuick
import QtQuick.Controls
import Ferrow

// The update status strip at the bottom of both surfaces: blocklist and
// application update activity, then the outcome for 3 s; idle, the time of
// the last blocklist update or check.
Rectangle {
    id: bar
    property QtObject blocklistService: null
    property QtObject appUpdates: null
    // Raised on every change of the language.
    property int languageRevision: 0
    readonly property alias strip: model
    onLanguageRevisionChanged: model.retranslate()

    objectName: "updateStatusBar"
    implicitHeight: 28
    color: Theme.colors.windowBackground

    // Seen only while its window is shown (not minimised): the relative time refreshes then.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
                                     && Window.visibility !== Window.Minimized
    onOnScreenChanged: model.setOnScreen(onScreen)

    UpdateStatusStripModel {
        id: model
        blocklistService: bar.blocklistService
        appUpdates: bar.appUpdates
        Component.onCompleted: {
            appear()
            setOnScreen(bar.onScreen)
        }
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Item {
            width: 14; height: 14
            anchors.verticalCenter: parent.verticalCenter
            BusyIndicator { anchors.fill: parent; visible: model.mode === "busy"; running: visible }
            Icon {
                anchors.centerIn: parent
                visible: model.mode !== "busy"
                size: 14
                name: model.mode === "success" ? "checkmark.circle.fill"
                    : model.mode === "error" ? "exclamationmark.triangle.fill" : "clock"
                color: model.mode === "success" ? Theme.colors.ferrowSage
                     : model.mode === "error" ? Theme.colors.ferrowError : Theme.colors.textTertiary
            }
        }
        CaptionText {
            objectName: "updateStatusText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 14 - 8 - (progress.visible ? progress.width + 8 : 0)
            elide: Text.ElideRight
            text: model.text
            color: model.mode === "success" ? Theme.colors.ferrowSage
                 : model.mode === "error" ? Theme.colors.ferrowError : Theme.colors.textSecondary
        }
        ProgressBar {
            id: progress
            anchors.verticalCenter: parent.verticalCenter
            visible: model.showsProgress
            width: 60
            from: 0; to: 1
            value: model.blocklistProgress
        }
    }
}
