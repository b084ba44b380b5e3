import QtQuick
import QtQuick.Shapes
import Ferrow

// The busy mark people know: a ring with a gap, turning, drawn `size` high
// (the height of the text beside it) in `color` on a faint full ring. With
// reduced motion it stands still; the ring still reads as work under way.
Item {
    id: spinner
    property real size: 14
    property color color: Theme.colors.textSecondary
    property bool running: visible
    readonly property real line: Math.max(1.5, size / 7)
    readonly property real radius: (size - line) / 2
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        id: ring
        objectName: "spinnerRing"
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            strokeColor: Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.25)
            strokeWidth: spinner.line
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: spinner.radius
                radiusY: spinner.radius
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.line
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: spinner.radius
                radiusY: spinner.radius
                startAngle: -90
                sweepAngle: 270
            }
        }
        RotationAnimation on rotation {
            running: spinner.running && spinner.visible && !Theme.reduceMotion
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
