import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Ferrow

// The application update found: its version, Install and Later, and the
// download's progress once Install was chosen. Closing it is "Later" until
// the download has started.
Window {
    id: window
    property QtObject updater: null
    property QtObject delegate: null
    readonly property bool busy: delegate !== null && (delegate.isDownloading || delegate.isPerformingUpdate)
    width: 420
    height: 190
    minimumWidth: 420
    minimumHeight: 190
    title: qsTr("Software Update")
    color: Theme.colors.windowBackground
    onClosing: {
        if (!window.busy && window.updater) window.updater.remindLater()
    }

    ColumnLayout {
        LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
        LayoutMirroring.childrenInherit: true
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            text: qsTr("A new version of Ferrow is available")
            font.bold: true
        }
        Label {
            objectName: "updateVersion"
            text: qsTr("Version %1 is ready to install.").arg(window.delegate ? window.delegate.availableVersion : "")
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ProgressBar {
            objectName: "updateProgress"
            Layout.fillWidth: true
            visible: window.busy
            from: 0
            to: 1
            value: window.delegate ? window.delegate.downloadProgress : 0
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                text: qsTr("Later")
                enabled: !window.busy
                onClicked: window.close()
            }
            Button {
                text: qsTr("Install")
                highlighted: true
                enabled: !window.busy
                onClicked: if (window.updater) window.updater.installUpdate()
            }
        }
    }
}
