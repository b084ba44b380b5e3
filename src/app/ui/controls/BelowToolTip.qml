import QtQuick
import QtQuick.Controls
import Ferrow

// The platform's tooltip, placed under its parent rather than over it, so a
// row's tooltip never covers the bar above the list. It is made only while
// shown: a list of rows carries no popup per row.
Loader {
    id: host
    property string text: ""
    property bool shown: false
    visible: false
    active: shown && text !== ""
    sourceComponent: ToolTip {
        parent: host.parent
        visible: true
        delay: 500
        text: host.text
        y: parent ? parent.height + 4 : 0
    }
}
