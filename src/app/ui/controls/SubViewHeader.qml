import QtQuick
import Ferrow

// The header line of a sub-page: a back button, the centred title; Escape
// goes back unless `isBackDisabled` (then it travels on).
Rectangle {
    id: header
    property string title: ""
    property bool isBackDisabled: false
    signal back()

    implicitHeight: 44
    color: Theme.faded(Theme.colors.controlBackground, 0.5)
    Keys.onEscapePressed: (event) => {
        if (header.isBackDisabled) {
            event.accepted = false
            return
        }
        header.back()
        event.accepted = true
    }

    Row {
        id: backRow
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        opacity: backHover.hovered && !header.isBackDisabled ? 0.8 : 1.0
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.left"
            size: 14
            color: header.isBackDisabled ? Theme.colors.ferrowDisabled : Theme.colors.ferrowSage
        }
        BodyText {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Back")
            font.pixelSize: 12
            color: header.isBackDisabled ? Theme.colors.ferrowDisabled : Theme.colors.ferrowSage
        }
        HoverHandler { id: backHover }
        TapHandler { enabled: !header.isBackDisabled; onTapped: header.back() }
    }
    FocusRing {
        anchors.fill: backRow
        anchors.margins: -4
        radius: 4
        enabled: !header.isBackDisabled
        onActivated: header.back()
    }
    HeadlineText {
        anchors.centerIn: parent
        text: header.title
    }
}
