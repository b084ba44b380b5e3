import QtQuick
import QtQuick.Controls
import Ferrow

// A column of dots, one per level, the lowest at the bottom; dots up to the
// current level are filled in the tile's colour. A click reports its level.
Column {
    id: indicator
    property int levelCount: 0
    property int currentLevelIndex: -1
    property color tileColor: FerrowPalette.sage
    property bool isEnabled: false
    property var levelNames: []
    property var levelDescriptions: []
    property bool interactive: true
    property real dotSize: 10
    signal levelSelected(int index)

    spacing: 4
    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("Protection level")

    Repeater {
        model: indicator.levelCount
        delegate: Rectangle {
            id: dot
            // Top to bottom: the highest level first.
            readonly property int level: indicator.levelCount - 1 - index
            readonly property bool active: indicator.isEnabled && indicator.currentLevelIndex >= level
            readonly property bool hovered: hover.hovered && indicator.interactive
            width: indicator.dotSize
            height: indicator.dotSize
            radius: width / 2
            scale: hovered ? 1.2 : 1.0
            color: active ? indicator.tileColor : (hovered ? Theme.withAlpha(indicator.tileColor, 0.3) : "transparent")
            border.width: active ? 0 : 1.5
            border.color: indicator.isEnabled ? Theme.withAlpha(indicator.tileColor, 0.5) : Theme.withAlpha(Theme.colors.textSecondary, 0.4)
            HoverHandler { id: hover; enabled: indicator.interactive }
            TapHandler {
                enabled: indicator.interactive
                onTapped: indicator.levelSelected(dot.level)
            }
            ToolTip.visible: hovered
            ToolTip.text: (indicator.levelNames[level] || "") + (indicator.levelDescriptions[level] ? " - " + indicator.levelDescriptions[level] : "")
        }
    }
}
