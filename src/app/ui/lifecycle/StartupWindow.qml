import QtQuick
import QtQuick.Window
import Ferrow

// The set-up window: 540 × 600; no close button and closing refused until
// set-up was completed (`closable`).
Window {
    id: window
    property QtObject manager: null
    property QtObject wizard: null
    property bool closable: false
    // The wizard has finished.
    signal finished()
    FocusScroller {}
    width: 540
    height: 600
    minimumWidth: 540
    minimumHeight: 600
    maximumWidth: 540
    maximumHeight: 600
    flags: closable ? (Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint)
                    : (Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint)
    title: qsTr("Ferrow Setup")
    color: Theme.colors.windowBackground
    onClosing: (close) => { close.accepted = window.closable }

    StartupCheckView {
        anchors.fill: parent
        wizard: window.wizard
        onFinished: window.finished()
    }
}
