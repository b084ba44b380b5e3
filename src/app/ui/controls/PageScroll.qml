import QtQuick
import QtQuick.Controls
import Ferrow

// A page's vertical scroll area. It scrolls to the end of what it holds:
// the lowest edge of its content (wherever its children stand, however
// many there are) and `bottomMargin` below it, and stops at its ends
// rather than springing back. The window's FocusScroller brings the
// control that takes the keyboard into view inside it.
ScrollView {
    id: scroll
    property real bottomMargin: 16

    contentWidth: availableWidth
    contentHeight: {
        let bottom = 0
        for (let i = 0; i < contentChildren.length; ++i) {
            const child = contentChildren[i]
            if (child.visible) bottom = Math.max(bottom, child.y + child.height)
        }
        return bottom + bottomMargin
    }
    Component.onCompleted: if (contentItem && contentItem.boundsBehavior !== undefined) contentItem.boundsBehavior = Flickable.StopAtBounds
}
