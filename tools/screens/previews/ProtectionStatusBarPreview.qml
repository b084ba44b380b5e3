import QtQuick
import Ferrow

// The status bar in five states over stand-in models: active, downloading
// at 42 %, paused, paused on a trusted network, and the DNS proxy not
// running (its button repairs).
Rectangle {
    objectName: "statusBarPreview"
    implicitWidth: 520
    implicitHeight: 270
    color: Theme.colors.windowBackground

    component FakeBar: QtObject {
        property string statusTitle: qsTranslate("Ferrow", "Protection Active")
        property string titleToolTip: ""
        property bool isActive: true
        property bool isFailed: false
        property bool isTrustedPause: false
        property string statusColor: "sage"
        property real statusOpacity: 1
        property real markOpacity: 1
        property real backgroundOpacity: 0.08
        property bool showsConnectionDot: false
        property string connectionToolTip: ""
        property var visibleDownloadProgress: undefined
        property bool isToggling: false
        property bool isHovering: false
        property bool isToggleDisabled: false
        property string toggleButtonTitle: qsTranslate("Ferrow", "Pause")
        property string toggleIcon: "pause.fill"
        property string refusal: ""
        property string toggleButtonColor: "slate"
        property string toggleAccessibilityLabel: ""
        property string toggleAccessibilityHint: ""
        function press() {}
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14
        ProtectionStatusBar {
            objectName: "barActive"
            width: parent.width
            model: FakeBar {}
        }
        ProtectionStatusBar {
            objectName: "barDownloading"
            width: parent.width
            model: FakeBar {
                // The share as the model writes it, in the language's digits and percent sign.
                statusTitle: qsTranslate("Ferrow", "Downloading blocklist") + " \u2022 " + NumberText.count(42) + Qt.locale().percent
                statusColor: "amber"
                visibleDownloadProgress: 0.427
                titleToolTip: qsTranslate("Ferrow", "Protection starts when the first blocklist download completes.")
            }
        }
        ProtectionStatusBar {
            objectName: "barPaused"
            width: parent.width
            model: FakeBar {
                statusTitle: qsTranslate("Ferrow", "Protection Paused")
                isActive: false
                statusColor: "secondary"
                statusOpacity: 0.3
                markOpacity: 0.4
                backgroundOpacity: 0.06
                showsConnectionDot: true
                toggleButtonTitle: qsTranslate("Ferrow", "Enable")
                toggleIcon: "play.fill"
                toggleButtonColor: "sage"
            }
        }
        ProtectionStatusBar {
            objectName: "barTrusted"
            width: parent.width
            model: FakeBar {
                statusTitle: qsTranslate("Ferrow", "Trusted Network") + " \u2022 Home"
                isActive: false
                isTrustedPause: true
                statusColor: "blue"
                isToggleDisabled: true
                toggleButtonTitle: qsTranslate("Ferrow", "Auto")
                toggleIcon: "wifi"
                toggleButtonColor: "blue"
            }
        }
        ProtectionStatusBar {
            objectName: "barFailed"
            width: parent.width
            model: FakeBar {
                statusTitle: qsTranslate("Ferrow", "Protection Unavailable")
                titleToolTip: qsTranslate("Ferrow", "The DNS proxy is not running")
                isActive: false
                isFailed: true
                statusColor: "red"
                isToggleDisabled: false
                toggleButtonTitle: qsTranslate("Ferrow", "Repair")
                toggleIcon: "wrench.and.screwdriver"
                toggleButtonColor: "red"
            }
        }
    }
}
