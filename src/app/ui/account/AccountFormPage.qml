import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The frame of an account sub-page: its header with the back button, and a
// scrolling centred column. `form` is the page's form model, `screen` the
// account page and `entry` the stack entry the page was opened for: its
// callbacks go through screen.route() and do nothing once the entry has
// left the top. Escape goes back unless the form is loading; Return runs
// `submit` (the page decides whether it is enabled).
Rectangle {
    id: frame
    property QtObject form: null
    property QtObject screen: null
    property int entry: 0
    property string title: ""
    property bool backDisabled: form ? form.isLoading : false
    default property alias content: column.data
    signal submit()

    function call(callback, args) {
        if (screen) screen.route(entry, callback, args === undefined ? [] : args)
    }

    implicitWidth: 560
    implicitHeight: 760
    color: Theme.colors.windowBackground
    focus: true
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (!frame.backDisabled) frame.call("onBack")
    }
    Keys.onReturnPressed: frame.submit()
    Keys.onEnterPressed: frame.submit()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SubViewHeader {
            objectName: "subViewHeader"
            Layout.fillWidth: true
            title: frame.title
            isBackDisabled: frame.backDisabled
            onBack: frame.call("onBack")
        }
        PageScroll {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            bottomMargin: 0
            ColumnLayout {
                id: column
                width: Math.min(420, scroll.availableWidth - 48)
                x: (scroll.availableWidth - width) / 2
                spacing: 20
                Item { implicitHeight: 4 }
            }
        }
    }
}
