import QtQuick
import QtQuick.Window
import Ferrow

// The set-up window: 540 × 600; no close button and closing refused until
// set-up was completed (`closable`). Where the window manager shows a close
// button all the same, a refused close says in the window why it stays and
// how to quit (by the tray icon's menu, or, without a tray, the quit
// question the refusal asks).
Window {
    id: window
    property QtObject manager: null
    property QtObject wizard: null
    property bool closable: false
    property bool withTray: true
    // A close was refused: the note shows.
    property bool closeWasRefused: false
    // The wizard has finished.
    signal finished()
    signal closeRefused()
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
    onClosing: (close) => {
        close.accepted = window.closable
        if (window.closable) return
        window.closeWasRefused = true
        window.closeRefused()
    }

    StartupCheckView {
        anchors.fill: parent
        wizard: window.wizard
        closeNote: !window.closeWasRefused || window.closable ? ""
                 : window.withTray ? qsTr("This window stays open until Ferrow's set-up is complete. To quit Ferrow, choose \"Quit Ferrow\" in the menu of its tray icon.")
                                   : qsTr("This window stays open until Ferrow's set-up is complete. Without a tray icon, closing it asks whether to quit Ferrow.")
        onFinished: window.finished()
    }
}
