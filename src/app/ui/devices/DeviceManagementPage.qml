import QtQuick
import QtQuick.Layouts
import Ferrow

// The account's devices: this computer apart from the others. `form` is a
// DeviceManagementModel; rename and removal open pages of their own.
AccountFormPage {
    id: page
    objectName: "deviceManagementPage"
    title: qsTr("Manage Devices")
    backDisabled: false
    readonly property string body: form ? form.body : "loading"

    AccountListStatus {
        Layout.fillWidth: true
        visible: page.body !== "list"
        loading: page.body === "loading"
        loadingText: qsTr("Loading devices...")
        errorText: page.form ? page.form.errorMessage : ""
        offersUnlock: page.form ? page.form.offersKeyringUnlock : false
        unlocking: page.form ? page.form.isUnlockingKeyring : false
        onUnlock: page.form.unlockKeyring()
        onRetry: page.form.load()
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: page.body === "list" && page.form.hasCurrentDevice
        spacing: 8
        CaptionText {
            text: qsTr("This Device")
            font.weight: Font.Medium
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: currentRow.implicitHeight
            radius: 8
            color: Theme.colors.cardBackground
            AccountItemRow {
                id: currentRow
                objectName: "currentDeviceRow"
                width: parent.width
                readonly property var device: page.form ? page.form.currentDevice : ({})
                icon: device.icon || ""
                iconColor: Theme.colors.ferrowSage
                name: device.name || ""
                badge: qsTr("Current")
                removeText: qsTr("Remove Device")
                onRename: page.call("onRenameDevice", [device.id, device.name])
                onRemove: page.call("onRemoveDevice", [device.id, device.name, true])
            }
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: page.body === "list" && others.count > 0
        spacing: 8
        CaptionText {
            text: qsTr("Other Devices")
            font.weight: Font.Medium
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: otherColumn.implicitHeight
            radius: 8
            color: Theme.colors.cardBackground
            ColumnLayout {
                id: otherColumn
                width: parent.width
                spacing: 0
                Repeater {
                    id: others
                    model: page.form ? page.form.otherDevices : []
                    AccountItemRow {
                        required property var modelData
                        required property int index
                        objectName: "otherDeviceRow"
                        icon: modelData.icon
                        name: modelData.name
                        detail: qsTr("Last active: %1").arg(modelData.lastSeenText)
                        removeText: qsTr("Remove Device")
                        showsDivider: index < others.count - 1
                        onRename: page.call("onRenameDevice", [modelData.id, modelData.name])
                        onRemove: page.call("onRemoveDevice", [modelData.id, modelData.name, false])
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "noDevicesCard"
        Layout.fillWidth: true
        visible: page.body === "list" && page.form.isEmpty
        implicitHeight: emptyColumn.implicitHeight + 48
        radius: 8
        color: Theme.colors.cardBackground
        ColumnLayout {
            id: emptyColumn
            anchors.centerIn: parent
            spacing: 16
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "laptopcomputer.trianglebadge.exclamationmark"
                size: 48
                color: Theme.colors.textSecondary
            }
            HeadlineText {
                text: qsTr("No Devices Protected")
                font.weight: Font.Normal
            }
        }
    }
}
