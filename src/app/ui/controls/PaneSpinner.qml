import QtQuick
import Ferrow

// A small turning arrow for work under way (still with reduced motion).
Icon {
    id: spinner
    name: "arrow.triangle.2.circlepath"
    size: 14
    color: Theme.colors.textSecondary
    RotationAnimation on rotation {
        running: spinner.visible && !Theme.reduceMotion
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
    }
}
