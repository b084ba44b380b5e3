import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// One device or passkey in an account list card: its icon, its name (plain
// text, elided) with an optional badge, a second line, and the actions
// menu with "Rename" and a destructive second item.
Item {
    id: row
    property string icon: ""
    property color iconColor: Theme.colors.textSecondary
    property string name: ""
    property string badge: ""
    property string trailingIcon: ""
    property string detail: ""
    property string removeText: ""
    property bool showsDivider: false
    signal rename()
    signal remove()

    Layout.fillWidth: true
    implicitHeight: line.implicitHeight + 24 + (showsDivider ? 1 : 0)

    RowLayout {
        id: line
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 12
        Icon { Layout.preferredWidth: 32; name: row.icon; size: 24; color: row.iconColor }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                BodyText {
                    objectName: "itemName"
                    Layout.fillWidth: true
                    // Whole pixels: the layout rounds its cells, and a name a
                    // fraction too narrow is cut, a short one ("vm") to "…".
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.weight: Font.Medium
                }
                Rectangle {
                    visible: row.badge !== ""
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: 4
                    color: Theme.faded(Theme.colors.ferrowSage, 0.15)
                    CaptionText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: row.badge
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Theme.colors.ferrowSage
                    }
                }
                Icon {
                    visible: row.trailingIcon !== ""
                    name: row.trailingIcon
                    size: 12
                    color: Theme.faded(Theme.colors.ferrowSage, 0.7)
                }
                Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
            }
            CaptionText {
                Layout.fillWidth: true
                visible: row.detail !== ""
                text: row.detail
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
        }
        Icon {
            objectName: "actionsMenuButton"
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            name: "ellipsis.circle"
            size: 18
            color: Theme.colors.textSecondary
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: menu.popup() }
            FocusRing { radius: 4; onActivated: menu.popup() }
        }
    }
    Rectangle {
        visible: row.showsDivider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: 1
        color: Theme.colors.separator
    }
    Menu {
        id: menu
        MenuItem { text: qsTr("Rename"); onTriggered: row.rename() }
        MenuSeparator {}
        MenuItem { text: row.removeText; onTriggered: row.remove() }
    }
}
