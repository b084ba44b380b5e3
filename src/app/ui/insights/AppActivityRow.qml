import QtQuick
import QtQuick.Layouts
import Ferrow

// One application of the activity list: icon, name, counts, bytes received
// and a chevron.
Item {
    id: row
    property string displayName
    property string icon       // a theme icon name or a file
    property string symbol     // a symbol for pseudo-identifiers
    property string bytesReceived
    property var totalConnections: 0
    // How many connections it opened, as the model words it.
    property string connectionsText: ""
    property var blockedConnections: 0

    SystemColors { id: colors }
    implicitHeight: 12 + Math.max(28, texts.implicitHeight)
    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 10

        Item {
            Layout.leftMargin: 12
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            Image {
                id: iconImage
                anchors.fill: parent
                visible: status === Image.Ready
                source: AppIcons.source(row.icon)
                sourceSize: Qt.size(28, 28)
                // Theme icons come from the GUI thread.
                asynchronous: !AppIcons.isThemeIcon(row.icon)
            }
            Icon {
                anchors.centerIn: parent
                visible: iconImage.status !== Image.Ready
                name: row.symbol.length > 0 ? row.symbol : "app.fill"
                size: 20
                color: Theme.colors.textSecondary
            }
        }
        Column {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            BodyText {
                objectName: "appName"
                width: parent.width
                text: row.displayName
                // Beside the icon whatever the name's script (a Latin name in a right-to-left row too).
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                anchors.left: parent.left
                spacing: 4
                CaptionText {
                    objectName: "appConnections"
                    text: row.connectionsText
                    font.pixelSize: 10
                }
                CaptionText {
                    visible: row.blockedConnections >= 1
                    text: "\u00b7"
                    font.pixelSize: 10
                }
                CaptionText {
                    visible: row.blockedConnections >= 1
                    text: NumberText.format(qsTr("%lld blocked"), [row.blockedConnections])
                    font.pixelSize: 10
                    color: colors.red
                }
            }
        }
        CaptionText {
            text: row.bytesReceived
            font.weight: Font.Medium
        }
        Icon {
            Layout.rightMargin: 12
            name: "chevron.right"
            size: 12
            color: Theme.colors.textQuaternary
        }
    }
}
