import QtQuick
import Ferrow

// One protection tile of the home screen: icon, title and badge; a click
// toggles it, the dots on the right choose its level. `tile` is one entry of
// HomeTilesModel.tiles.
Item {
    id: root
    property var tile: ({})
    property bool isDisabled: false
    // The tile is on but blocks nothing now (protection paused, failed or
    // not known yet): its tick and badge are grey rather than green, and the
    // badge's text (the model's) says why.
    property bool isStopped: false
    signal toggled()
    signal levelChosen(int index)

    readonly property bool isOn: tile.isOn === true
    readonly property bool hasLevels: tile.levelNames !== undefined && tile.levelNames.length > 0
    readonly property color tileColor: Theme.dark ? (tile.colorDark || "#888888") : (tile.colorLight || "#888888")
    readonly property bool hovering: hover.hovered && !isDisabled
    // The dark tile colour is too dim for text and symbols on a dark tile: the light one reads.
    readonly property color partialTextColor: Theme.dark ? (tile.colorLight || "#888888") : tileColor
    // The "on" badge: the tile's light colour in either appearance, with dark ink on it.
    readonly property color badgeFill: tile.colorLight || "#888888"

    implicitWidth: 200
    implicitHeight: 132
    Accessible.role: Accessible.Button
    Accessible.name: tile.accessibleLabel || ""
    Accessible.description: qsTr("Click to toggle")

    Rectangle {
        id: face
        objectName: "tile_" + (root.tile.key || "")
        anchors.fill: parent
        radius: 12
        opacity: root.isDisabled ? 0.5 : 1.0
        color: root.isOn ? Theme.withAlpha(root.tileColor, Theme.dark ? 0.3 : 0.15)
                         : root.hovering ? (Theme.dark ? Qt.rgba(0.18, 0.18, 0.18, 1) : Qt.rgba(0.95, 0.95, 0.95, 1))
                                         : (Theme.dark ? Qt.rgba(0.12, 0.12, 0.12, 1) : Qt.rgba(0.97, 0.97, 0.97, 1))
        border.width: root.isOn ? 2 : 1
        border.color: root.isOn ? root.tileColor : Theme.withAlpha(Theme.colors.textSecondary, 0.2)

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.rightMargin: root.hasLevels ? 24 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Item {
                width: parent.width
                height: 36
                Icon {
                    id: symbol
                    objectName: "tileSymbol_" + (root.tile.key || "")
                    anchors.centerIn: parent
                    name: root.tile.iconName || ""
                    size: 28
                    // On the dark tinted face the light colour keeps the symbol apart.
                    color: root.isOn ? root.partialTextColor : Theme.colors.textSecondary
                }
                Rectangle {
                    visible: root.isOn
                    anchors.right: symbol.right
                    anchors.bottom: symbol.bottom
                    anchors.rightMargin: -6
                    width: 16
                    height: 16
                    radius: 8
                    color: "white"
                    Icon {
                        anchors.centerIn: parent
                        objectName: "tileTick_" + (root.tile.key || "")
                        name: "checkmark.circle.fill"
                        size: 16
                        color: root.isStopped ? Theme.colors.textSecondary : FerrowPalette.green
                    }
                }
            }
            BodyText {
                width: parent.width - 16
                x: 8
                height: 32
                text: root.tile.title || ""
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: root.isOn ? Font.DemiBold : Font.Medium
                color: root.isOn ? Theme.colors.textPrimary : Theme.colors.textSecondary
            }
            Rectangle {
                objectName: "badge_" + (root.tile.key || "")
                readonly property string kind: root.isStopped ? "off" : root.tile.badgeKind
                anchors.horizontalCenter: parent.horizontalCenter
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 4
                radius: 4
                color: kind === "on" ? root.badgeFill
                       : kind === "partial" ? Theme.withAlpha(root.tileColor, 0.15)
                                            : Theme.withAlpha(Theme.colors.textSecondary, 0.15)
                CaptionText {
                    id: badgeText
                    objectName: "badgeText_" + (root.tile.key || "")
                    anchors.centerIn: parent
                    text: root.tile.badgeText || ""
                    Accessible.name: text
                    font.pixelSize: 9
                    font.weight: Font.Medium
                    // What reads on the badge (4.5 : 1): on the tile's colour, or on its faint tint.
                    color: parent.kind === "on" ? Theme.onFill(root.badgeFill)
                           : parent.kind === "partial" || root.isStopped ? Theme.colors.textPrimary
                                                                         : Theme.colors.textSecondary
                }
            }
        }
        HoverHandler { id: hover }
        TapHandler {
            enabled: !root.isDisabled
            onTapped: root.toggled()
        }
        FocusRing {
            enabled: !root.isDisabled
            radius: 12
            onActivated: root.toggled()
        }
    }

    VerticalLevelIndicator {
        objectName: "levelIndicator_" + (root.tile.key || "")
        visible: root.hasLevels
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 10
        anchors.bottomMargin: 8
        levelCount: root.hasLevels ? root.tile.levelNames.length : 0
        currentLevelIndex: root.tile.level === undefined ? -1 : root.tile.level
        tileColor: root.tileColor
        isEnabled: root.isOn
        levelNames: root.tile.levelNames || []
        levelDescriptions: root.tile.levelDescriptions || []
        interactive: !root.isDisabled
        onLevelSelected: (index) => root.levelChosen(index)
    }
}
