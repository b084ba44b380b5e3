import QtQuick
import Ferrow

// The social networks card: the umbrella switch, and either the folded list
// of networks it includes or a checkbox per network. Every change goes out
// through `toggled(key, on)`.
Rectangle {
    id: card
    property var section: ({})
    property bool disabled: false
    property bool showChildren: false
    signal toggled(string key, bool on)

    readonly property bool allOn: section.allOn === true
    readonly property bool otherListed: section.otherListed === true
    readonly property var platforms: section.platforms || []
    // No network of the installed list to choose one by one: no invitation to.
    readonly property bool hasPlatforms: platforms.length > 0

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.withAlpha(Theme.colors.controlBackground, 0.5)
    border.color: Theme.withAlpha(Theme.colors.textSecondary, 0.2)
    // Disabled: the switches say so; the texts stay readable.
    enabled: !disabled

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Item {
            width: parent.width
            height: 22
            Row {
                spacing: 8
                // At the leading edge (the right one in a right-to-left page), the badge at the trailing one.
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                Icon { name: "person.2.fill"; size: 14; color: FerrowPalette.sage; anchors.verticalCenter: parent.verticalCenter }
                BodyText {
                    text: qsTr("Social Media")
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Rectangle {
                visible: (card.section.badge || "") !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: badge.implicitWidth + 16
                height: badge.implicitHeight + 8
                radius: height / 2
                color: card.allOn ? Theme.withAlpha(Theme.red, 0.15) : Theme.withAlpha(Theme.colors.textSecondary, 0.15)
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: card.section.badge || ""
                    font.pixelSize: Theme.captionSize
                    color: card.allOn ? Theme.red : Theme.colors.textSecondary
                }
            }
        }
        Item {
            width: parent.width
            height: 40
            function flip() {
                const wanted = !card.allOn
                card.toggled("socialNetworksAll", wanted)
                if (!card.otherListed) card.showChildren = wanted
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: parent.flip()
            }
            Icon {
                id: umbrellaIcon
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                name: "person.2.slash.fill"
                size: 16
                color: card.allOn ? FerrowPalette.sage : Theme.colors.textSecondary
            }
            Column {
                anchors.left: umbrellaIcon.right
                anchors.leftMargin: 10
                anchors.right: umbrellaEnd.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                BodyText { width: parent.width; elide: Text.ElideRight; text: qsTr("All Social Media"); font.weight: Font.Medium }
                CaptionText { width: parent.width; elide: Text.ElideRight; text: qsTr("Blocks all major platforms") }
            }
            Row {
                id: umbrellaEnd
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                CaptionText { text: qsTr("~30K domains"); anchors.verticalCenter: parent.verticalCenter }
                Item {
                    objectName: "socialDisclosureButton"
                    visible: card.allOn && !card.otherListed && card.hasPlatforms
                    width: 24
                    height: 28
                    anchors.verticalCenter: parent.verticalCenter
                    Icon { anchors.centerIn: parent; name: "chevron.right"; size: 12; color: Theme.colors.textSecondary; rotation: card.showChildren ? 90 : 0 }
                    TapHandler { onTapped: card.showChildren = !card.showChildren }
                    FocusRing { radius: 4; onActivated: card.showChildren = !card.showChildren }
                }
                PaneToggle {
                    id: umbrella
                    objectName: "socialUmbrellaSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: card.allOn
                    onToggled: umbrellaEnd.parent.flip()
                }
            }
        }
        Column {
            visible: card.allOn && !card.otherListed && card.showChildren && card.hasPlatforms
            width: parent.width
            spacing: 6
            Repeater {
                model: card.platforms
                delegate: Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 24
                    spacing: 8
                    Text { text: index === card.platforms.length - 1 ? "└─" : "├─"; font.family: "monospace"; font.pixelSize: 10; color: Theme.withAlpha(Theme.colors.textSecondary, 0.5) }
                    Icon { name: modelData.icon; size: 12; color: Theme.withAlpha(Theme.colors.textSecondary, 0.7) }
                    CaptionText { text: modelData.name }
                    CaptionText { text: qsTr("included"); font.pixelSize: 10; font.italic: true; color: Theme.withAlpha(Theme.colors.textSecondary, 0.6) }
                }
            }
        }
        Column {
            objectName: "socialIndividualChoice"
            visible: !(card.allOn && !card.otherListed) && card.hasPlatforms
            width: parent.width
            spacing: 8
            Rectangle { width: parent.width; height: 1; color: Theme.colors.separator }
            CaptionText {
                objectName: "selectIndividuallyCaption"
                anchors.left: parent.left
                visible: !card.otherListed
                text: qsTr("Or select individually:")
            }
            Grid {
                id: grid
                columns: 2
                columnSpacing: 8
                rowSpacing: 4
                width: parent.width
                Repeater {
                    model: card.platforms
                    // One network: symbol, name and the same switch as every on/off choice.
                    delegate: Item {
                        width: (grid.width - 8) / 2
                        height: 30
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: card.toggled(modelData.key, !modelData.isOn)
                        }
                        Icon {
                            id: networkIcon
                            anchors.left: parent.left
                            anchors.leftMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            name: modelData.icon
                            size: 12
                            color: modelData.isOn ? FerrowPalette.sage : Theme.colors.textSecondary
                        }
                        CaptionText {
                            anchors.left: networkIcon.right
                            anchors.leftMargin: 6
                            anchors.right: networkSwitch.left
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.name
                            color: Theme.colors.textPrimary
                            elide: Text.ElideRight
                        }
                        PaneToggle {
                            id: networkSwitch
                            objectName: "networkSwitch_" + modelData.key
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            checked: modelData.isOn
                            onToggled: card.toggled(modelData.key, !modelData.isOn)
                        }
                    }
                }
            }
        }
    }
}
