import QtQuick
import Ferrow

// Today's blocked and total queries; a click opens the statistics page.
Rectangle {
    id: section
    SpotlightAnchorReporter.anchorId: "tour.statsSection"
    property var provider: null
    signal activated()

    implicitWidth: 420
    implicitHeight: content.implicitHeight + 16
    radius: 8
    color: hover.hovered ? Theme.withAlpha(Theme.colors.textPrimary, 0.05) : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Protection Statistics")
    Accessible.description: qsTr("Click to view detailed statistics")

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Item {
            width: parent.width
            height: header.implicitHeight
            CaptionText {
                id: header
                anchors.left: parent.left
                anchors.leftMargin: 4
                text: qsTr("Protection Statistics")
                font.weight: Font.Medium
            }
            Row {
                objectName: "viewDetailsLink"
                anchors.right: parent.right
                anchors.rightMargin: 4
                spacing: 4
                // Secondary, primary while hovered (faded, it would not read at 4.5 : 1).
                CaptionText {
                    text: qsTr("View details")
                    font.pixelSize: 10
                    color: hover.hovered ? Theme.colors.textPrimary : Theme.colors.textSecondary
                }
                Icon { name: "chevron.right"; size: 10; color: hover.hovered ? Theme.colors.textPrimary : Theme.colors.textSecondary }
            }
        }
        Row {
            spacing: 12
            width: parent.width
            ProtectionStatCard {
                objectName: "blockedCard"
                width: (parent.width - 12) / 2
                title: qsTr("Blocked Today")
                countText: section.provider ? section.provider.blockedText : NumberText.count(0)
                progress: section.provider ? section.provider.blockedFraction : 0
                accent: Theme.blue
                icon: "shield.checkered"
            }
            ProtectionStatCard {
                objectName: "totalCard"
                width: (parent.width - 12) / 2
                title: qsTr("Total Today")
                countText: section.provider ? section.provider.totalText : NumberText.count(0)
                progress: 1
                accent: Theme.purple
                icon: "shield"
            }
        }
        // Closed to this user: the counts stay at zero; the statistics page says how to open them.
        CaptionText {
            objectName: "statsMembershipNote"
            visible: InsightModels.needsMembership
            width: parent.width
            leftPadding: 4
            rightPadding: 4
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: qsTr("Only members of the group “%1” see statistics.").arg(InsightModels.membershipGroup)
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: section.activated() }
    FocusRing { onActivated: section.activated() }
}
