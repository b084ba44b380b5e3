import QtQuick
import QtQuick.Window
import Ferrow

// The menu-bar popover: a frameless window at the tray icon, closed when
// it loses activation.
Window {
    id: window
    property QtObject shell: null
    property QtObject surface: null
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 480
    height: 780
    title: qsTr("Ferrow")
    color: Theme.colors.windowBackground

    SurfaceView {
        anchors.fill: parent
        shell: window.shell
        surface: window.surface
    }
}
