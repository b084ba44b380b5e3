import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The one-time note shown when a level first makes the compatibility
// exceptions matter (ExceptionsNoteRule decides); "OK" only closes it.
Dialog {
    id: alert
    objectName: "exceptionsNoteAlert"
    modal: true
    title: qsTr("Compatibility exceptions are on")
    width: Math.min(420, parent ? parent.width - 48 : 420)
    anchors.centerIn: parent
    padding: 16
    background: Rectangle {
        radius: 10
        color: Theme.colors.controlBackground
        border.width: 1
        border.color: Theme.colors.separator
    }
    header: Text {
        topPadding: 16
        leftPadding: 16
        rightPadding: 16
        wrapMode: Text.WordWrap
        text: alert.title
        font.family: Theme.fontFamily
        font.pixelSize: Theme.headlineSize
        font.weight: Font.DemiBold
        color: Theme.colors.textPrimary
    }
    contentItem: Text {
        wrapMode: Text.WordWrap
        text: qsTr("This level blocks tracking aggressively, which also breaks features like Instagram and Facebook comments. A short list of those addresses is allowed so they keep working. Review it under Settings \u203A Exceptions.")
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
        color: Theme.colors.textPrimary
    }
    footer: Item {
        implicitHeight: 56
        PaneButton {
            objectName: "okButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("OK")
            onClicked: alert.close()
        }
    }
}
