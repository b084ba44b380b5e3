import QtQuick
import Ferrow

// The one-time note that strict ad levels switch compatibility exceptions on.
Rectangle {
    id: note
    signal dismissed()
    anchors.fill: parent
    color: Qt.rgba(0, 0, 0, 0.35)
    z: 10
    TapHandler {}
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 380)
        height: body.implicitHeight + 40
        radius: 12
        color: Theme.colors.controlBackground
        border.color: Theme.colors.separator
        Column {
            id: body
            anchors.fill: parent
            anchors.margins: 20
            spacing: 12
            HeadlineText {
                width: parent.width
                text: qsTr("Compatibility exceptions are on")
                wrapMode: Text.WordWrap
            }
            BodyText {
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("This level blocks tracking aggressively, which also breaks features like Instagram and Facebook comments. A short list of those addresses is allowed so they keep working. Review it under Settings › Exceptions.")
                color: Theme.colors.textSecondary
            }
            Rectangle {
                anchors.right: parent.right
                width: 72
                height: 28
                radius: 6
                color: FerrowPalette.sage
                BodyText {
                    anchors.centerIn: parent
                    text: qsTr("OK")
                    font.weight: Font.DemiBold
                    color: Theme.onFill(FerrowPalette.sage)
                }
                TapHandler { onTapped: note.dismissed() }
                FocusRing { radius: parent.radius; onActivated: note.dismissed() }
            }
        }
    }
}
