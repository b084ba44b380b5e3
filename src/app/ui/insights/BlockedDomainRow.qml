import QtQuick
import QtQuick.Layouts
import Ferrow

// One of today's most blocked domains: rank, name and count badge.
Item {
    id: row
    property int rank
    property string domain
    property var count

    implicitHeight: 8 + Math.max(domainText.implicitHeight, badge.height)
    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 8

        CaptionText {
            Layout.preferredWidth: 16
            horizontalAlignment: Text.AlignRight
            text: NumberText.count(row.rank)
            font.pixelSize: 10
            font.weight: Font.Medium
        }
        CaptionText {
            id: domainText
            objectName: "domainName"
            Layout.fillWidth: true
            text: row.domain
            // Beside the rank in a right-to-left row too.
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            color: Theme.colors.textPrimary
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Rectangle {
            id: badge
            width: countText.implicitWidth + 12
            height: countText.implicitHeight + 4
            radius: 4
            color: Qt.rgba(Theme.colors.ferrowSage.r, Theme.colors.ferrowSage.g, Theme.colors.ferrowSage.b, 0.15)
            CaptionText {
                id: countText
                anchors.centerIn: parent
                // Shaped as the count cards shape theirs.
                text: NumberText.compact(row.count)
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Theme.colors.ferrowSage
            }
        }
    }
}
