import QtQuick
import QtQuick.Shapes
import Ferrow

// The guided tour over a host: the host dimmed to 50 % black except a
// rounded cut-out around the current step's control (odd-even fill, so the
// control stays usable while the dimmed part takes clicks), and the tour
// card beside it. Escape ends the tour.
Item {
    id: overlay
    // The OnboardingManager.
    property QtObject onboarding: null
    // The host's anchors in scene coordinates ({id, x, y, width, height}).
    property var spotlightAnchors: []
    property real spotlightPadding: 8
    property real spotlightCornerRadius: 12

    objectName: "spotlightOverlay"
    visible: tour.hasStep
    focus: true
    Accessible.role: Accessible.Dialog

    TourCardItem {
        id: tour
        onboarding: overlay.onboarding
    }
    // The anchors (and the areas their views leave them) moved into this item's coordinates.
    readonly property var localAnchors: {
        const list = []
        for (let i = 0; i < spotlightAnchors.length; ++i) {
            const a = spotlightAnchors[i]
            const p = overlay.mapFromItem(null, a.x, a.y)
            const anchor = { id: a.id, x: p.x, y: p.y, width: a.width, height: a.height }
            if (a.bounds) {
                const b = overlay.mapFromItem(null, a.bounds.x, a.bounds.y)
                anchor.bounds = { x: b.x, y: b.y, width: a.bounds.width, height: a.bounds.height }
            }
            list.push(anchor)
        }
        return list
    }
    // The anchor grown by the padding, kept within the view that shows it.
    readonly property var frame: tour.hasStep ? tour.cutOut(localAnchors, spotlightPadding) : []
    readonly property bool hasCutOut: frame.length === 4
    readonly property real cutX: hasCutOut ? frame[0] : 0
    readonly property real cutY: hasCutOut ? frame[1] : 0
    readonly property real cutW: hasCutOut ? frame[2] : 0
    readonly property real cutH: hasCutOut ? frame[3] : 0
    readonly property point cardCenter: tour.hasStep
        ? tour.cardCenter(width, height, localAnchors, spotlightPadding) : Qt.point(width / 2, height / 2)

    opacity: tour.hasStep ? 1 : 0
    Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

    Keys.onEscapePressed: (event) => { tour.skip(); event.accepted = true }
    // The keyboard goes from the overlay to the card's buttons.
    Keys.onTabPressed: (event) => card.focusButton(!(event.modifiers & Qt.ShiftModifier))
    Keys.onBacktabPressed: card.focusButton(false)
    Component.onCompleted: forceActiveFocus()

    // The dimming path: the whole host and, odd-even, the rounded cut-out.
    readonly property real r: Math.min(spotlightCornerRadius, cutW / 2, cutH / 2)
    Shape {
        id: spotlight
        objectName: "spotlightShape"
        anchors.fill: parent
        antialiasing: true
        containsMode: Shape.FillContains
        ShapePath {
            fillRule: ShapePath.OddEvenFill
            fillColor: Qt.rgba(0, 0, 0, 0.5)
            strokeWidth: -1
            startX: 0; startY: 0
            PathLine { x: overlay.width; y: 0 }
            PathLine { x: overlay.width; y: overlay.height }
            PathLine { x: 0; y: overlay.height }
            PathLine { x: 0; y: 0 }
            PathMove { x: overlay.cutX + overlay.r; y: overlay.cutY }
            PathLine { x: overlay.cutX + overlay.cutW - overlay.r; y: overlay.cutY }
            PathArc { x: overlay.cutX + overlay.cutW; y: overlay.cutY + overlay.r; radiusX: overlay.r; radiusY: overlay.r }
            PathLine { x: overlay.cutX + overlay.cutW; y: overlay.cutY + overlay.cutH - overlay.r }
            PathArc { x: overlay.cutX + overlay.cutW - overlay.r; y: overlay.cutY + overlay.cutH; radiusX: overlay.r; radiusY: overlay.r }
            PathLine { x: overlay.cutX + overlay.r; y: overlay.cutY + overlay.cutH }
            PathArc { x: overlay.cutX; y: overlay.cutY + overlay.cutH - overlay.r; radiusX: overlay.r; radiusY: overlay.r }
            PathLine { x: overlay.cutX; y: overlay.cutY + overlay.r }
            PathArc { x: overlay.cutX + overlay.r; y: overlay.cutY; radiusX: overlay.r; radiusY: overlay.r }
        }
    }
    MouseArea {
        // Takes clicks on the dimmed part only.
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => {
            const inside = overlay.hasCutOut && mouse.x >= overlay.cutX && mouse.x <= overlay.cutX + overlay.cutW
                           && mouse.y >= overlay.cutY && mouse.y <= overlay.cutY + overlay.cutH
            mouse.accepted = !inside
        }
        onWheel: (wheel) => { wheel.accepted = true }
    }

    TourTooltipCard {
        id: card
        tour: tour
        x: overlay.cardCenter.x - width / 2
        y: overlay.cardCenter.y - height / 2
        Behavior on x { enabled: !Theme.reduceMotion; NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        Behavior on y { enabled: !Theme.reduceMotion; NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    }
}
