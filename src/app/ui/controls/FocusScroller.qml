import QtQuick
import Ferrow

// Keeps the item with the keyboard in view: when focus moves (Tab, a form
// opening in its first field), each scroll view around the focused item
// scrolls just enough to show it with a small margin. One per window.
Item {
    id: scroller
    readonly property int margin: 12

    // A Flickable (also the one inside a ScrollView or a ListView).
    function isFlickable(item) {
        return item.contentY !== undefined && item.contentHeight !== undefined && item.flicking !== undefined
    }
    function reveal(item) {
        let target = item
        for (let p = item ? item.parent : null; p; p = p.parent) {
            if (!scroller.isFlickable(p) || !p.contentItem) continue
            const box = target.mapToItem(p.contentItem, 0, 0, target.width, target.height)
            const top = box.y - scroller.margin
            const bottom = box.y + box.height + scroller.margin
            const last = Math.max(0, p.contentHeight - p.height)
            if (top < p.contentY) p.contentY = Math.max(0, top)
            else if (bottom > p.contentY + p.height) p.contentY = Math.min(last, bottom - p.height)
            target = p
        }
    }

    Connections {
        target: scroller.Window.window
        function onActiveFocusItemChanged() { scroller.reveal(scroller.Window.window.activeFocusItem) }
    }
}
