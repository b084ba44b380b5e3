import QtQuick
import QtQuick.Layouts
import Ferrow

// A form's symbol and one line under it.
ColumnLayout {
    property string symbol: ""
    property string text: ""
    Layout.fillWidth: true
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Icon { Layout.alignment: Qt.AlignHCenter; name: parent.symbol; size: 40; color: Theme.colors.ferrowSage }
    BodyText {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: parent.text
        color: Theme.colors.textSecondary
    }
}
