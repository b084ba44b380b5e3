import QtQuick
import QtQuick.Window
import Ferrow

// The main window: 900 × 650, at least 640 × 500.
Window {
    width: 900
    height: 650
    minimumWidth: 640
    minimumHeight: 500
    title: "Ferrow"
    color: Theme.colors.windowBackground

    MainWindowContent {
        anchors.fill: parent
    }
}
