import QtQuick
import QtQuick.Layouts
import Ferrow

// One choice of a level selector: radio ring, icon, name, count and, at the
// trailing end, the "Recommended" badge; or the "None" row when `isNone`.
// Only the pointer tints the row: selection shows in the ring and the icon.
Rectangle {
    id: root
    property var option: ({})
    property bool isNone: false
    property bool isSelected: isNone ? false : option.isSelected === true
    readonly property bool isRecommended: !isNone && option.isRecommended === true
    readonly property bool hovered: hover.hovered
    // Inactive (a locked selector): grey rather than faded, so the choice still reads.
    readonly property color accent: enabled ? FerrowPalette.sage : Theme.colors.textSecondary
    signal chosen()

    objectName: isNone ? "radio_none" : "radio_" + (option.key || "")
    implicitWidth: 360
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: hover.hovered ? Theme.withAlpha(FerrowPalette.sage, 0.05) : "transparent"
    Accessible.role: Accessible.RadioButton
    Accessible.name: isNone ? qsTr("None") : (option.accessibleName || "")
    Accessible.checked: isSelected
    Accessible.description: isRecommended ? qsTr("Recommended option") : ""

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12
        // The ring, 2 wide inside an 18 × 18 frame, with the dot when chosen.
        Rectangle {
            objectName: "radio"
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            radius: 9
            color: "transparent"
            border.width: 2
            border.color: root.isSelected ? root.accent : Theme.withAlpha(Theme.colors.textSecondary, 0.3)
            Rectangle {
                objectName: "radioDot"
                visible: root.isSelected
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: root.accent
            }
        }
        Icon {
            Layout.preferredWidth: 20
            horizontalAlignment: Text.AlignHCenter
            name: root.isNone ? "xmark.circle" : (root.option.icon || "")
            size: 14
            color: root.isSelected ? root.accent : Theme.colors.textSecondary
        }
        BodyText {
            objectName: "radioName"
            text: root.isNone ? qsTr("None") : (root.option.name || "")
            color: root.enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
        }
        CaptionText {
            visible: !root.isNone
            text: "(" + (root.option.countText || "") + ")"
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            objectName: "recommendedBadge"
            visible: root.isRecommended
            implicitWidth: recommended.implicitWidth + 12
            implicitHeight: recommended.implicitHeight + 4
            radius: 4
            color: Theme.withAlpha(root.accent, root.enabled ? 0.2 : 0.15)
            Text {
                id: recommended
                anchors.centerIn: parent
                text: qsTr("Recommended")
                font.family: Theme.fontFamily
                font.pixelSize: Theme.captionSize - 1
                font.weight: Font.DemiBold
                color: root.accent
            }
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.chosen() }
    FocusRing { onActivated: root.chosen() }
}
