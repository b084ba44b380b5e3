import QtQuick
import QtQuick.Layouts
import Ferrow

// A card row that leads to a sub-page or another screen: a coloured
// symbol, a title, an optional subtitle and a chevron. The whole card is
// the tap target.
PaneCard {
    id: row
    property string icon: ""
    property color tint: Theme.colors.textSecondary
    property string title: ""
    property string subtitle: ""
    property color subtitleTint: Theme.colors.textSecondary
    signal tapped()

    implicitHeight: content.implicitHeight + 24
    Accessible.role: Accessible.Button
    Accessible.name: title

    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: row.tapped() }
    FocusRing { onActivated: row.tapped() }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Icon { Layout.preferredWidth: 24; name: row.icon; size: 18; color: row.tint }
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
                visible: row.subtitle !== ""
                text: row.subtitle
                elide: Text.ElideRight
                color: row.subtitleTint
            }
        }
        Icon { name: "chevron.right"; size: 14; color: Theme.colors.textSecondary }
    }
}
