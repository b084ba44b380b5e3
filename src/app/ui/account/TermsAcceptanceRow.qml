import QtQuick
import QtQuick.Layouts
import Ferrow

// The box that accepts the Terms of Service and the Privacy Policy; each
// name opens its page on the web site through `urlOpener` (openUrl(url))
// and leaves the box as it was.
RowLayout {
    id: row
    property bool accepted: false
    property string websiteUrl: ""
    property QtObject urlOpener: null
    signal toggled()
    objectName: "termsRow"
    Layout.fillWidth: true
    spacing: 8
    opacity: enabled ? 1 : 0.6

    function open(path) {
        const base = row.websiteUrl.endsWith("/") ? row.websiteUrl.slice(0, -1) : row.websiteUrl
        if (row.urlOpener && base.length > 0) row.urlOpener.openUrl(base + path)
    }

    Rectangle {
        objectName: "termsCheckBox"
        implicitWidth: 16
        implicitHeight: 16
        radius: 4
        color: row.accepted ? Theme.colors.ferrowSage : "transparent"
        border.width: row.accepted ? 0 : 1
        border.color: Theme.colors.textSecondary
        Icon { anchors.centerIn: parent; visible: row.accepted; name: "checkmark"; size: 12; color: Theme.onFill(Theme.colors.ferrowSage) }
        MouseArea { anchors.fill: parent; enabled: row.enabled; onClicked: row.toggled() }
        FocusRing { radius: 4; onActivated: row.toggled() }
    }
    Flow {
        Layout.fillWidth: true
        spacing: 3
        CaptionText {
            text: qsTr("I agree to the")
            color: Theme.colors.textPrimary
        }
        CaptionText {
            objectName: "termsLink"
            text: qsTr("Terms of Service")
            font.underline: true
            color: Theme.colors.ferrowSage
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: row.open("/terms") }
            FocusRing { radius: 3; onActivated: row.open("/terms") }
        }
        CaptionText {
            text: qsTr("and")
            color: Theme.colors.textPrimary
        }
        CaptionText {
            objectName: "privacyLink"
            text: qsTr("Privacy Policy")
            font.underline: true
            color: Theme.colors.ferrowSage
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: row.open("/privacy") }
            FocusRing { radius: 3; onActivated: row.open("/privacy") }
        }
    }
}
