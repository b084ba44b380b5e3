import QtQuick
import Ferrow

// One choice of a level selector: radio dot, icon, name, count and the
// "Recommended" badge; or the "None" row when `isNone`.
Rectangle {
    id: root
    property var option: ({})
    property bool isNone: false
    property bool isSelected: isNone ? false : option.isSelected === true
    signal chosen()

    objectName: isNone ? "radio_none" : "radio_" + (option.key || "")
    implicitWidth: 360
    implicitHeight: 34
    radius: 6
    color: hover.hovered ? Theme.withAlpha(Theme.colors.textSecondary, 0.08) : "transparent"
    Accessible.role: Accessible.RadioButton
    Accessible.name: isNone ? qsTr("None") : (option.accessibleName || "")
    Accessible.checked: isSelected
    Accessible.description: !isNone && option.isRecommended === true ? qsTr("Recommended option") : ""

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Rectangle {
            objectName: "radio"
            width: 16
            height: 16
            radius: 8
            anchors.verticalCenter: parent.verticalCenter
            color: "transparent"
            border.width: root.isSelected ? 5 : 1.5
            border.color: root.isSelected ? FerrowPalette.sage : Theme.withAlpha(Theme.colors.textSecondary, 0.6)
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.isNone ? "xmark.circle" : (root.option.icon || "")
            size: 16
            color: root.isSelected ? FerrowPalette.sage : Theme.colors.textSecondary
        }
        BodyText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.isNone ? qsTr("None") : (root.option.name || "")
            font.weight: root.isSelected ? Font.DemiBold : Font.Normal
        }
        CaptionText {
            visible: !root.isNone
            anchors.verticalCenter: parent.verticalCenter
            text: "(" + (root.option.countText || "") + ")"
        }
        Rectangle {
            visible: !root.isNone && root.option.isRecommended === true
            anchors.verticalCenter: parent.verticalCenter
            width: recommended.implicitWidth + 12
            height: recommended.implicitHeight + 4
            radius: height / 2
            color: Theme.withAlpha(FerrowPalette.sage, 0.15)
            Text {
                id: recommended
                anchors.centerIn: parent
                text: qsTr("Recommended")
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: FerrowPalette.sage
            }
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.chosen() }
}
