import QtQuick
import QtQuick.Controls
import Ferrow

// A column of dots, one per level, the lowest at the bottom; dots up to the
// current level are filled in the tile's colour, the others are rings. A
// click, or an accessibility adjustment, reports a level; the owner sets it.
Column {
    id: indicator
    property int levelCount: 0
    property int currentLevelIndex: -1   // -1: no level set
    property color tileColor: FerrowPalette.sage
    property bool isEnabled: false
    property var levelNames: []
    property var levelDescriptions: []
    property bool interactive: true
    property real dotSize: 10
    property real dotSpacing: 14
    signal levelSelected(int index)

    readonly property bool hasLevel: currentLevelIndex >= 0
    // What an accessibility tool reads as the control's value (not translated).
    readonly property string value: isEnabled && hasLevel ? "Level " + (currentLevelIndex + 1) + " of " + levelCount : "Off"
    readonly property color grey: "#9CA3AF"

    function tooltip(i) {
        if (i < levelDescriptions.length) return levelDescriptions[i]
        if (i < levelNames.length) return levelNames[i]
        return "Level " + (i + 1)
    }
    function select(i) {
        if (interactive) levelSelected(i)
    }
    function increment() {
        if (!hasLevel) select(Math.floor(levelCount / 2))
        else if (currentLevelIndex < levelCount - 1) select(currentLevelIndex + 1)
    }
    function decrement() {
        if (!hasLevel) select(Math.floor(levelCount / 2))
        else if (currentLevelIndex > 0) select(currentLevelIndex - 1)
    }

    spacing: dotSpacing - dotSize
    Accessible.role: Accessible.Slider
    Accessible.name: "Protection level"
    Accessible.onIncreaseAction: increment()
    Accessible.onDecreaseAction: decrement()

    Repeater {
        model: indicator.levelCount
        // The whole square is the dot's hit area; the circle is drawn in it.
        delegate: Item {
            id: dot
            // Top to bottom: the highest level first.
            readonly property int level: indicator.levelCount - 1 - index
            readonly property bool active: indicator.isEnabled && indicator.hasLevel && indicator.currentLevelIndex >= level
            readonly property bool hovered: hover.hovered && indicator.interactive
            objectName: "levelDot" + level
            width: indicator.dotSize
            height: indicator.dotSize

            Rectangle {
                objectName: "levelDotFace" + dot.level
                anchors.fill: parent
                radius: width / 2
                scale: dot.hovered && !Theme.reduceMotion ? 1.15 : 1.0
                Behavior on scale {
                    enabled: !Theme.reduceMotion
                    NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
                }
                color: !indicator.isEnabled ? Theme.withAlpha(indicator.grey, 0.25)
                       : dot.active ? indicator.tileColor : Theme.withAlpha(indicator.tileColor, 0.15)
                border.width: indicator.isEnabled && dot.active ? 0 : 1.5
                border.color: !indicator.isEnabled ? Theme.withAlpha(indicator.grey, 0.35)
                              : Theme.withAlpha(indicator.tileColor, 0.5)
            }
            HoverHandler { id: hover; enabled: indicator.interactive }
            TapHandler {
                enabled: indicator.interactive
                onTapped: indicator.select(dot.level)
            }
            FocusRing {
                enabled: indicator.interactive
                radius: width / 2
                onActivated: indicator.select(dot.level)
            }
            ToolTip.visible: dot.hovered
            ToolTip.text: indicator.tooltip(dot.level)
        }
    }
}
