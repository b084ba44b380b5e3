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
            // As wide as its longer text ("420.0K", "٤٢٠٫٠ ألف").
            Layout.preferredWidth: Math.max(44, countLabel.implicitWidth, shareLabel.implicitWidth)
            spacing: 1
            CaptionText {
                id: countLabel
                width: trailing.width
                horizontalAlignment: Text.AlignRight
                // Shaped as the count cards above shape theirs ("1.3M").
                text: NumberText.compact(row.count)
                font.weight: Font.Medium
                color: Theme.colors.textPrimary
            }
            CaptionText {
                id: shareLabel
                width: trailing.width
                visible: row.percentText.length > 0
                horizontalAlignment: Text.AlignRight
                text: row.percentText
                font.pixelSize: 9
            }
        }
    }
}
