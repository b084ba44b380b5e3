import QtQuick
import Ferrow

// The rounded box behind a section's rows.
Rectangle {
    radius: 8
    color: Theme.dark ? Qt.rgba(0.15, 0.15, 0.15, 1) : Qt.rgba(0.878, 0.969, 0.98, 0.3)
    border.width: Theme.dark ? 0 : 1
    border.color: Qt.rgba(0.878, 0.969, 0.98, 0.9)
}
