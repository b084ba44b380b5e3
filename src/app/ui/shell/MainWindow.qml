import QtQuick
import QtQuick.Window
import Ferrow

// The main window: 900 × 650, at least 640 × 500.
Window {
    id: window
    property QtObject shell: null
    property QtObject surface: null
    width: 900
    height: 650
    minimumWidth: 640
    minimumHeight: 500
    title: qsTr("Ferrow")
    color: Theme.colors.windowBackground

    SurfaceView {
        anchors.fill: parent
        shell: window.shell
        surface: window.surface
    }
}
