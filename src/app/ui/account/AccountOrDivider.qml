import QtQuick
import QtQuick.Layouts
import Ferrow

// Two thin rules with "or" between them.
RowLayout {
    Layout.fillWidth: true
    spacing: 8
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.faded(Theme.colors.textSecondary, 0.3) }
    Text {
        text: qsTr("or")
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        color: Theme.colors.textSecondary
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.faded(Theme.colors.textSecondary, 0.3) }
}
