import QtQuick
import Ferrow

// Stand-in for the guided tour's spotlight overlay.
Rectangle {
    property var spotlightAnchors: []
    property real spotlightPadding: 8
    property real spotlightCornerRadius: 12
    color: Qt.rgba(0, 0, 0, 0.35)
}
