import QtQuick
import Ferrow

// One logged query: time, status badge, domain and category (on a narrow
// row, the domain over the time, the badge and the category). The parts are
// placed by hand (no layout) and the row paints itself opaque on
// `baseColor`: the live list turns over many rows a second, and the
// software renderer redraws an opaque row far faster than a transparent one.
Rectangle {
    id: row
    property string timeText
    property int status: 1        // 0 blocked, 1 allowed, 2 cache, 3 failed
    property string statusText
    property string domain
    property string category
    property bool selectorDisabled: false
    // A change of the selector failed: the text to show.
    signal errorReported(string message)
    // The status colour, given by the list (blocked red, allowed green,
    // cache blue, failed orange).
    property color badgeColor
    // What the row stands on; hovering lays the accent tint over it.
    property color baseColor: Theme.colors.windowBackground

    readonly property int spacing: 8
    readonly property int timeWidth: 80
    readonly property int badgeSlotWidth: 60
    // A narrow row (the popover's) gives the domain the width up to the
    // selector and puts the time, the badge and the category on a line under it.
    readonly property int compactWidth: 440
    readonly property bool compact: width < compactWidth
    // Whole-pixel top of a part of this height centred in the row.
    function centred(partHeight) { return Math.round((height - partHeight) / 2) }
    // A part's x, measured from the row's start edge (the right one when mirrored).
    readonly property bool mirrored: LayoutMirroring.enabled
    function fromStart(start, partWidth) { return mirrored ? width - start - partWidth : start }
    // Where the domain starts, and the room it has.
    readonly property real textStart: compact ? 0 : timeWidth + badgeSlotWidth + 2 * spacing
    readonly property real textWidth: Math.max(0, width - selector.width - spacing - textStart)
    // The compact row's second line.
    readonly property real detailsHeight: Math.max(badge.height, timeLabel.implicitHeight)
    readonly property real detailsY: 8 + texts.implicitHeight + 4
    function inDetails(partHeight) { return detailsY + Math.round((detailsHeight - partHeight) / 2) }

    implicitHeight: compact ? detailsY + detailsHeight + 8 : 16 + Math.max(badge.height, texts.implicitHeight)
    color: hover.hovered ? Qt.tint(baseColor, Qt.rgba(Theme.colors.systemAccent.r, Theme.colors.systemAccent.g,
                                                      Theme.colors.systemAccent.b, 0.05))
                         : baseColor
    Behavior on color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 100 } }
    HoverHandler { id: hover }

    MonoText {
        id: timeLabel
        objectName: "timeText"
        x: row.fromStart(0, width)
        width: row.compact ? implicitWidth : row.timeWidth
        y: row.compact ? row.inDetails(height) : row.centred(height)
        horizontalAlignment: Text.AlignLeft
        text: row.timeText
        font.pixelSize: 10
        elide: Text.ElideRight
    }
    Item {
        x: row.fromStart(row.compact ? timeLabel.width + row.spacing : row.timeWidth + row.spacing, width)
        y: row.compact ? row.inDetails(height) : row.centred(height)
        width: row.compact ? badge.width : row.badgeSlotWidth
        height: badge.height
        Rectangle {
            id: badge
            objectName: "statusBadge"
            anchors.centerIn: parent
            width: badgeText.implicitWidth + 12
            height: badgeText.implicitHeight + 4
            radius: 4
            color: row.badgeColor
            MonoText {
                id: badgeText
                anchors.centerIn: parent
                // English from the model, looked up here: a language change shows at once.
                text: qsTr(row.statusText)
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: Theme.onFill(row.badgeColor)
            }
        }
    }
    Column {
        id: texts
        objectName: "domainTexts"
        x: row.fromStart(row.textStart, width)
        width: row.textWidth
        y: row.compact ? 8 : row.centred(implicitHeight)
        spacing: 2
        MonoText {
            objectName: "domainText"
            width: parent.width
            text: row.domain
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Theme.colors.textPrimary
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        CaptionText {
            width: parent.width
            visible: !row.compact && row.category.length > 0
            text: qsTr(row.category)
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 10
            elide: Text.ElideRight
        }
    }
    // The compact row's category, after the badge.
    CaptionText {
        objectName: "compactCategory"
        readonly property real start: timeLabel.width + badge.width + 2 * row.spacing
        visible: row.compact && row.category.length > 0
        x: row.fromStart(start, width)
        width: Math.max(0, row.width - selector.width - row.spacing - start)
        y: row.inDetails(height)
        text: qsTr(row.category)
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 10
        elide: Text.ElideRight
    }
    // Block / default rules / allow for the domain; dimmed, and asking
    // for the unlock pad, while the parental lock is on.
    DomainStateSelector {
        id: selector
        objectName: "domainSelector"
        x: row.fromStart(row.width - width, width)
        y: row.centred(height)
        domain: row.domain
        isDisabled: row.selectorDisabled
        Component.onCompleted: selector.onError = (message) => row.errorReported(message)
    }
}
