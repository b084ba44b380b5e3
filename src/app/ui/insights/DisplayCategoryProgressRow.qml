import QtQuick
import QtQuick.Layouts
import Ferrow

// One display category: symbol, name, a bar against the largest category,
// its count and share.
Item {
    id: row
    property string key
    property string title
    property string icon
    property int count
    property real fraction
    property string percentText
    readonly property color tint: colors.category(key)

    SystemColors { id: colors }
    implicitHeight: 12 + Math.max(20, trailing.implicitHeight)
    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 10

        Icon {
            Layout.preferredWidth: 20
            name: row.icon
            size: 12
            color: row.tint
        }
        BodyText {
            Layout.fillWidth: true
            text: row.title
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
        Item {
            Layout.preferredWidth: 60
            Layout.preferredHeight: 4
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
            }
            Rectangle {
                objectName: "categoryBar"
                width: parent.width * Math.max(0, Math.min(1, row.fraction))
                height: 4
                radius: 2
                color: row.tint
            }
        }
        Column {
            id: trailing
            Layout.preferredWidth: 44
            spacing: 1
            CaptionText {
                width: 44
                horizontalAlignment: Text.AlignRight
                text: row.count
                font.weight: Font.Medium
                color: Theme.colors.textPrimary
            }
            CaptionText {
                width: 44
                visible: row.percentText.length > 0
                horizontalAlignment: Text.AlignRight
                text: row.percentText
                font.pixelSize: 9
            }
        }
    }
}
