import QtQuick
import Ferrow

// The signed-in account content on the page's background and in its
// column, without the page's appearing (which opens the verification form
// for an unverified address). For the screenshots.
Rectangle {
    id: preview
    property QtObject screen: null
    property QtObject sections: null
    property QtObject connection: null
    color: Theme.colors.windowBackground
    AccountSignedInContent {
        x: (preview.width - width) / 2
        y: 16
        width: Math.min(560, preview.width - 32)
        height: preview.height - 32
        screen: preview.screen
        sections: preview.sections
        connection: preview.connection
    }
}
