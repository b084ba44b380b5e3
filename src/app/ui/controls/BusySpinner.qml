import QtQuick
import Ferrow

// The busy mark people know: a ring with a gap, turning, drawn `size` high
// (the height of the text beside it) in `color` on a faint full ring. With
// reduced motion it stands still; the ring still reads as work under way.
Item {
    id: spinner
    property real size: 14
    property color color: Theme.colors.textSecondary
    property bool running: visible
    // Drawn once at least (a page grabbed for a picture waits for it).
    readonly property bool settled: ring.drawn
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Canvas {
        id: ring
        objectName: "spinnerRing"
        property bool drawn: false
        anchors.fill: parent
        antialiasing: true
        onPainted: drawn = true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const line = Math.max(1.5, width / 7)
            const radius = (Math.min(width, height) - line) / 2
            ctx.lineWidth = line
            ctx.lineCap = "round"
            ctx.strokeStyle = Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.25)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, radius, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = spinner.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, radius, -Math.PI / 2, Math.PI)
            ctx.stroke()
        }
        RotationAnimation on rotation {
            running: spinner.running && spinner.visible && !Theme.reduceMotion
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
    onColorChanged: ring.requestPaint()
    onWidthChanged: ring.requestPaint()
    onHeightChanged: ring.requestPaint()
}
