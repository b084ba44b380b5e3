import QtQuick
import QtQuick.Layouts
import Ferrow

// Two thin rules with "or" between them.
RowLayout {
    Layout.fillWidth: true
    spacing: 8
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.faded(Theme.colors.textSecondary, 0.3) }
    CaptionText {
        text: qsTr("or")
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.faded(Theme.colors.textSecondary, 0.3) }
}
