import QtQuick
import QtQuick.Layouts
import Ferrow

// The confirmation that replaces a form after it succeeded.
ColumnLayout {
    id: success
    property string title: ""
    property string message: ""
    objectName: "successView"
    Layout.fillWidth: true
    spacing: 16
    Item { implicitHeight: 24 }
    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 80
        implicitHeight: 80
        radius: 40
        color: Theme.faded(Theme.colors.ferrowSage, 0.15)
        Icon { anchors.centerIn: parent; name: "checkmark.circle.fill"; size: 48; color: Theme.colors.ferrowSage }
    }
    HeadlineText {
        Layout.alignment: Qt.AlignHCenter
        text: success.title
    }
    BodyText {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: success.message
        color: Theme.colors.textSecondary
    }
    Item { implicitHeight: 24 }
}
