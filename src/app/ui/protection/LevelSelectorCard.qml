import QtQuick
import Ferrow

// An exclusive selector (protection level, threat intelligence, gambling):
// one radio row per member, and "None" where the group allows none. A
// choice is one call of `choose(key)` ("" for none).
Rectangle {
    id: card
    property var section: ({})
    property bool disabled: false
    signal choose(string key)

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.withAlpha(Theme.colors.controlBackground, 0.5)
    border.color: section.selector === "protectionLevel" ? Theme.withAlpha(FerrowPalette.sage, 0.2)
                                                         : Theme.withAlpha(Theme.colors.textSecondary, 0.2)
    // Locked: inactive, so neither the pointer nor the keyboard reaches its
    // rows, and drawn grey rather than faded (the level chosen still reads).
    enabled: !disabled
    Accessible.name: section.selector === "protectionLevel" ? (section.selectorTitle || "") : ""
    Accessible.description: section.selector === "protectionLevel" ? (section.selectorHint || "") : ""

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Item {
            width: parent.width
            height: 20
            Row {
                spacing: 8
                // At the leading edge (the right one in a right-to-left page), the badge at the trailing one.
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                Icon { name: card.section.selectorIcon || ""; size: 14; color: card.enabled ? FerrowPalette.sage : Theme.colors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                BodyText {
                    text: card.section.selectorTitle || ""
                    color: card.enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Rectangle {
                visible: card.section.hasNoneRow === true
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: optional.implicitWidth + 16
                height: optional.implicitHeight + 8
                radius: height / 2
                color: Theme.withAlpha(Theme.colors.textSecondary, 0.15)
                Text { id: optional; anchors.centerIn: parent; text: qsTr("Optional"); font.pixelSize: Theme.captionSize; color: Theme.colors.textSecondary }
            }
        }
        Column {
            width: parent.width
            spacing: 4
            RadioOption {
                visible: card.section.hasNoneRow === true
                width: parent.width
                isNone: true
                isSelected: card.section.noneSelected === true
                onChosen: if (!card.disabled) card.choose("")
            }
            Repeater {
                model: card.section.options || []
                delegate: RadioOption {
                    width: parent.width
                    option: modelData
                    onChosen: if (!card.disabled) card.choose(modelData.key)
                }
            }
        }
    }
}
