import QtQuick
import QtQuick.Layouts
import Ferrow

// The network settings block before its first count, with no, one and
// several trusted networks, and one that waits to be confirmed under
// parental control.
Rectangle {
    objectName: "networkSettingsPreview"
    implicitWidth: 480
    implicitHeight: 500
    color: Theme.colors.windowBackground
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        NetworkSettingsSection { objectName: "loading"; Layout.fillWidth: true; countState: "loading" }
        NetworkSettingsSection { Layout.fillWidth: true; trustedNetworkCount: 0 }
        NetworkSettingsSection { Layout.fillWidth: true; trustedNetworkCount: 1 }
        NetworkSettingsSection { Layout.fillWidth: true; trustedNetworkCount: 3 }
        NetworkSettingsSection {
            objectName: "awaitingConfirmation"
            Layout.fillWidth: true
            trustedNetworkCount: 1
            inEffectCount: 0
            awaitingConfirmation: 1
        }
        Item { Layout.fillHeight: true }
    }
}
