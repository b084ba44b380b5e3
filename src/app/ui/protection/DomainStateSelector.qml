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

    // One of the three choices.
    component StateButton: Rectangle {
        property QtObject model
        property string stateName
        property string tip
        property string label
        property string onIcon
        property string offIcon
        property color tint
        objectName: "override_" + stateName
        readonly property bool selected: model.currentState === stateName
        width: 20
        height: 20
        radius: 10
        color: selected ? Theme.withAlpha(tint, 0.15) : "transparent"
        scale: model.selectedButton === stateName ? 1.05 : 1.0
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.checked: selected
        Icon {
            anchors.centerIn: parent
            name: parent.selected ? parent.onIcon : parent.offIcon
            size: 13
            font.bold: parent.selected
            renderType: Text.NativeRendering
            color: parent.selected ? parent.tint : Theme.colors.textSecondary
        }
        HoverHandler { id: tipHover }
        // Under the button: over it, the first row's tip would cover the bar above the list.
        BelowToolTip { shown: tipHover.hovered; text: parent.tip }
        TapHandler {
            enabled: parent.model.buttonsEnabled
            onTapped: parent.model.choose(parent.stateName)
        }
        FocusRing {
            radius: 10
            enabled: parent.model.buttonsEnabled
            onActivated: parent.model.choose(parent.stateName)
        }
    }

    Row {
        id: buttons
        anchors.centerIn: parent
        spacing: 2
        StateButton {
            model: selector; stateName: "userBlocklisted"; tip: qsTr("Block: always block this domain"); label: qsTr("Block domain")
            onIcon: "xmark.circle.fill"; offIcon: "xmark.circle"; tint: Theme.red
        }
        StateButton {
            model: selector; stateName: "auto"; tip: qsTr("Auto: your category settings decide"); label: qsTr("Use default rules")
            onIcon: "circle.dashed"; offIcon: "circle.dashed"; tint: FerrowPalette.navy
        }
        StateButton {
            model: selector; stateName: "userAllowlisted"; tip: qsTr("Allow: never block this domain"); label: qsTr("Allow domain")
            onIcon: "checkmark.circle.fill"; offIcon: "checkmark.circle"; tint: FerrowPalette.green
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
