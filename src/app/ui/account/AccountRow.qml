import QtQuick
import QtQuick.Layouts
import Ferrow

// One row of an account card: symbol, text (plain), detail, and a chevron
// or, while `locked`, a lock. Dimmed and inert while disabled.
Item {
    id: row
    property string symbol: ""
    property string text: ""
    property string detail: ""
    property bool locked: false
    property color tint: Theme.colors.textPrimary
    property color symbolTint: tint
    signal clicked()
    Layout.fillWidth: true
    implicitHeight: line.implicitHeight + 24
    opacity: enabled ? 1 : 0.6
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: detail

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Icon { name: row.symbol; size: 16; color: row.enabled ? row.symbolTint : Theme.colors.textSecondary }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            BodyText {
                Layout.fillWidth: true
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: row.text
                color: row.enabled ? row.tint : Theme.colors.textSecondary
            }
            CaptionText {
                visible: row.detail !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: row.detail
            }
        }
        Icon { name: row.locked ? "lock.fill" : "chevron.right"; size: 12; color: Theme.colors.textSecondary }
    }
    MouseArea { anchors.fill: parent; enabled: row.enabled; cursorShape: Qt.PointingHandCursor; onClicked: row.clicked() }
    FocusRing { onActivated: row.clicked() }
}
