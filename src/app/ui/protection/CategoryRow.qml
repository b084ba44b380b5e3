import QtQuick
import Ferrow

// One category row: icon, name with its entry count (known categories) or
// summary and badges (catalogue-only or unavailable entries), and a switch.
// `row` is one entry of a BlocklistsScreenModel section's rows.
Rectangle {
    id: root
    property var row: ({})
    signal toggled(bool on)

    readonly property bool isOn: row.isOn === true
    readonly property bool isDisabled: row.isDisabled === true
    implicitWidth: 400
    implicitHeight: Math.max(44, texts.implicitHeight + 20)
    radius: 8
    color: row.isAdult ? Theme.adultCardBackground : Theme.cardBackground
    // Disabled: the switch says so; the texts stay readable.
    Accessible.role: Accessible.CheckBox
    Accessible.name: row.name || ""
    Accessible.checked: isOn

    Icon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        name: root.row.icon || ""
        size: 16
        color: root.isOn ? FerrowPalette.sage : Theme.colors.textSecondary
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: toggle.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            spacing: 6
            width: parent.width
            BodyText {
                text: root.row.name || ""
                elide: Text.ElideRight
                width: Math.min(implicitWidth, parent.width - (newBadge.visible ? newBadge.width + 6 : 0) - (availabilityBadge.visible ? availabilityBadge.width + 6 : 0))
                font.weight: Font.Medium
            }
            Rectangle {
                id: newBadge
                visible: root.row.isNew === true
                width: newText.implicitWidth + 12
                height: newText.implicitHeight + 4
                radius: height / 2
                color: Theme.withAlpha(Theme.blue, 0.15)
                Text { id: newText; anchors.centerIn: parent; text: qsTr("New"); font.pixelSize: 9; font.weight: Font.DemiBold; color: Theme.blue }
            }
            Rectangle {
                id: availabilityBadge
                visible: (root.row.availabilityBadge || "") !== ""
                width: availabilityText.implicitWidth + 12
                height: availabilityText.implicitHeight + 4
                radius: height / 2
                color: Theme.withAlpha(Theme.colors.textSecondary, 0.15)
                Text {
                    id: availabilityText
                    anchors.centerIn: parent
                    text: root.row.availabilityBadge || ""
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    color: Theme.colors.textSecondary
                }
            }
        }
        CaptionText {
            visible: text !== ""
            width: parent.width
            elide: Text.ElideRight
            text: root.row.isDynamic ? (root.row.summary || "") : (root.row.countText || "")
            font.pixelSize: 10
        }
    }
    // A tap anywhere on the row acts as the switch does.
    MouseArea {
        anchors.fill: parent
        enabled: !root.isDisabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.toggled(!root.isOn)
    }
    PaneToggle {
        id: toggle
        objectName: "categorySwitch"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        checked: root.isOn
        enabled: !root.isDisabled
        onToggled: root.toggled(!root.isOn)
    }
}
