import QtQuick
import QtQuick.Controls
import Ferrow

// Block / default rules / allow for one domain, as the query-log rows place
// it. `onError` receives a user-facing text when a change fails.
Rectangle {
    id: root
    property string domain
    property var blocklistManager: ProtectionModels.blocklistManager
    property var parentalLockManager: ProtectionModels.parentalLockManager
    property bool isDisabled: false
    property var onError: function(message) {}

    implicitWidth: buttons.implicitWidth + 8
    implicitHeight: buttons.implicitHeight + 4
    radius: height / 2
    color: Theme.withAlpha(Theme.colors.textSecondary, 0.08)
    opacity: selector.currentState === "systemWhitelisted" || isDisabled ? 0.5 : 1.0
    Accessible.role: Accessible.Grouping
    Accessible.name: selector.accessibilityText

    DomainOverrideSelectorModel {
        id: selector
        objectName: "domainOverrideModel"
        domain: root.domain
        blocklistManager: root.blocklistManager
        parentalLockManager: root.parentalLockManager
        isDisabled: root.isDisabled
        notificationManager: ProtectionModels.notificationManager
        onError: (message) => root.onError(message)
    }

    Row {
        id: buttons
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            model: [
                { state: "userBlocklisted", tip: qsTr("Block"), label: qsTr("Block domain"), on: "xmark.circle.fill", off: "xmark.circle", color: Theme.red },
                { state: "auto", tip: qsTr("Auto"), label: qsTr("Use default rules"), on: "circle.dashed", off: "circle.dashed", color: FerrowPalette.navy },
                { state: "userAllowlisted", tip: qsTr("Allow"), label: qsTr("Allow domain"), on: "checkmark.circle.fill", off: "checkmark.circle", color: FerrowPalette.green }
            ]
            delegate: Rectangle {
                objectName: "override_" + modelData.state
                readonly property bool selected: selector.currentState === modelData.state
                width: 20
                height: 20
                radius: 10
                color: selected ? Theme.withAlpha(modelData.color, 0.15) : "transparent"
                scale: selector.selectedButton === modelData.state ? 1.05 : 1.0
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checked: selected
                Icon {
                    anchors.centerIn: parent
                    name: parent.selected ? modelData.on : modelData.off
                    size: 13
                    font.bold: parent.selected
                    renderType: Text.NativeRendering
                    color: parent.selected ? modelData.color : Theme.colors.textSecondary
                }
                HoverHandler { id: tipHover }
                ToolTip.visible: tipHover.hovered
                ToolTip.text: modelData.tip
                TapHandler {
                    enabled: selector.buttonsEnabled
                    onTapped: selector.choose(modelData.state)
                }
            }
        }
    }
    Icon {
        visible: selector.currentState === "systemWhitelisted"
        anchors.centerIn: parent
        name: "lock.fill"
        size: 11
        color: Theme.colors.textSecondary
    }
}
