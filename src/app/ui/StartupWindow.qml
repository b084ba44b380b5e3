import QtQuick
import QtQuick.Window
import Ferrow

// The set-up window: 600 × 700, no close button; closing is refused until
// set-up is done (`closable`).
Window {
    id: window
    property QtObject manager: null
    property bool closable: false
    // The wizard has finished.
    signal finished()
    width: 600
    height: 700
    minimumWidth: 600
    minimumHeight: 700
    flags: closable ? Qt.Window : (Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint
                                   | Qt.WindowMinimizeButtonHint)
    title: qsTr("Ferrow Setup")
    color: Theme.colors.windowBackground
    onClosing: (close) => { close.accepted = window.closable }

    StartupCheckView {
        anchors.fill: parent
        manager: window.manager
        onFinished: window.finished()
    }
}
