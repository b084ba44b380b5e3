import QtQuick
import QtQuick.Layouts
import Ferrow

// One switch row of a settings card: symbol, title, subtitle, the switch;
// a tap anywhere on the row acts as the switch does. While not
// `interactive` the switch is dimmed and taps change nothing. An error
// text, when present, shows whole under the subtitle in red.
Item {
    id: row
    property string icon: ""
    property color iconColor: Theme.colors.textSecondary
    property int iconSize: 18
    property string title: ""
    property string subtitle: ""
    property string errorText: ""
    property bool checked: false
    property bool interactive: true
    property int verticalPadding: 12
    signal tapped()

    implicitHeight: content.implicitHeight + 2 * verticalPadding
    Layout.fillWidth: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checked: checked

    MouseArea {
        anchors.fill: parent
        cursorShape: row.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tapped()
    }
    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Icon { Layout.preferredWidth: 24; name: row.icon; size: row.iconSize; color: row.iconColor }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            BodyText {
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                font.weight: Font.Medium
            }
            CaptionText {
                Layout.fillWidth: true
                text: row.subtitle
                wrapMode: Text.WordWrap
            }
            // Whole, however long (a path in its detail), in the page's direction.
            CaptionText {
                objectName: "settingsRowError"
                Layout.fillWidth: true
                visible: row.errorText !== ""
                text: row.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.red
            }
        }
        PaneToggle {
            objectName: "switch"
            checked: row.checked
            enabled: row.interactive
            onToggled: row.tapped()
        }
    }
}
