import QtQuick
import Ferrow

// A dismissible tip on a screen ("blocklists", "statistics", "settings"):
// shown once the tour was completed and until it is dismissed.
Rectangle {
    id: tip
    property QtObject shell: null
    property string screen: "blocklists"
    property string message: ""
    property bool isDismissed: false
    readonly property bool shown: !isDismissed && shell !== null
                                  && (shell.tipsRevision, shell.tipVisible(screen))

    visible: shown
    implicitHeight: shown ? Math.max(text.implicitHeight, 20) + 24 : 0
    radius: 8
    color: Theme.faded(Theme.colors.ferrowSage, 0.08)
    border.width: 1
    border.color: Theme.faded(Theme.colors.ferrowSage, 0.2)

    Icon {
        id: bulb
        anchors.left: parent.left
        anchors.leftMargin: 12
        y: 12
        name: "lightbulb.fill"
        size: 14
        color: Theme.colors.ferrowSage
    }
    BodyText {
        id: text
        objectName: "tipText"
        anchors.left: bulb.right
        anchors.right: close.left
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        y: 12
        wrapMode: Text.WordWrap
        text: tip.message
        Accessible.name: tip.message
        font.pixelSize: 12
        color: Theme.colors.textSecondary
    }
    // The whole 20-point square takes the click.
    Item {
        id: close
        objectName: "dismissTipButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 10
        width: 20
        height: 20
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Dismiss tip")
        Icon {
            anchors.centerIn: parent
            name: "xmark"
            size: 10
            color: Theme.colors.textTertiary
        }
        TapHandler {
            onTapped: {
                tip.isDismissed = true
                if (tip.shell) tip.shell.dismissTip(tip.screen)
            }
        }
        FocusRing {
            radius: 4
            onActivated: {
                tip.isDismissed = true
                if (tip.shell) tip.shell.dismissTip(tip.screen)
            }
        }
    }
}
