import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// Parental controls: the lock state, lock and unlock, the PIN actions, what
// the lock protects, and a pointer to stronger protection. `actions` is a
// ParentalLockActions; "Learn More" shows only where the desktop has user
// account settings, and opens them.
Rectangle {
    id: page
    objectName: "parentalControlPage"
    property var actions: null
    readonly property bool canOpenUserSettings: actions ? actions.canOpenUserSettings : false
    signal back()
    signal setupPin()
    signal changePin()
    signal disablePin()
    signal openUserSettings()

    implicitWidth: 640
    implicitHeight: 780
    color: Theme.colors.windowBackground
    focus: true
    Keys.onEscapePressed: page.back()
    onOpenUserSettings: if (actions) actions.openUserSettings()
    Component.onCompleted: if (actions) actions.load()

    readonly property bool enabledState: actions ? actions.isEnabled : false
    readonly property bool lockedState: actions ? actions.isLocked : false

    component StatusRow: RowLayout {
        property string symbol
        property color tint
        property int symbolSize: 24
        property string title
        property string detail
        property string badge
        spacing: 12
        Icon { name: parent.symbol; size: parent.symbolSize; color: parent.tint }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            BodyText {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: parent.parent.title
                font.weight: Font.Medium
            }
            CaptionText {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: parent.parent.detail
            }
        }
        PaneBadge { text: parent.badge; tint: parent.tint }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PaneHeader { Layout.fillWidth: true; title: qsTr("Parental Controls"); onBack: page.back() }
        // Loading: a ring over its line, centred in the page.
        Item {
            objectName: "loadingView"
            visible: !page.actions || page.actions.isLoading
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                anchors.centerIn: parent
                spacing: 12
                BusySpinner {
                    objectName: "loadingSpinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 24
                    color: Theme.colors.textSecondary
                }
                BodyText {
                    objectName: "loadingText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Loading...")
                    color: Theme.colors.textSecondary
                }
            }
        }
        PageScroll {
            id: scroll
            visible: page.actions && !page.actions.isLoading
            Layout.fillWidth: true
            Layout.fillHeight: true
            bottomMargin: 0
            ColumnLayout {
                width: scroll.availableWidth - 32
                x: 16
                spacing: 20
                Item { implicitHeight: 0 }
                // Why the last lock failed (the page shows the lock as it now holds).
                PaneBanner {
                    objectName: "lockError"
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: page.actions ? page.actions.lockError : ""
                }
                ColumnLayout {
                    objectName: "currentStatus"
                    visible: page.enabledState
                    Layout.fillWidth: true
                    spacing: 8
                    PaneSection { text: qsTr("Current Status") }
                    PaneCard {
                        Layout.fillWidth: true
                        implicitHeight: currentColumn.implicitHeight + 24
                        ColumnLayout {
                            id: currentColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            StatusRow {
                                Layout.fillWidth: true
                                symbol: page.lockedState ? "lock.fill" : "lock.open.fill"
                                tint: page.lockedState ? Theme.colors.sage : Theme.orange
                                title: page.lockedState ? qsTr("Settings Locked") : qsTr("Settings Unlocked")
                                detail: page.lockedState ? qsTr("All protected settings are disabled")
                                                         : qsTr("You can modify protected settings")
                                badge: page.lockedState ? qsTr("Locked") : qsTr("Unlocked")
                            }
                            PaneButton {
                                objectName: page.lockedState ? "unlockButton" : "lockButton"
                                Layout.fillWidth: true
                                kind: page.lockedState ? "primary" : "secondary"
                                symbol: page.lockedState ? "lock.open" : "lock"
                                busy: !page.lockedState && page.actions && page.actions.isLocking
                                enabled: !busy
                                text: page.lockedState ? qsTr("Unlock Settings") : qsTr("Lock Settings")
                                onClicked: page.lockedState ? page.actions.requestUnlock() : page.actions.lockSettings()
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    PaneSection { text: qsTr("Status") }
                    PaneCard {
                        Layout.fillWidth: true
                        implicitHeight: statusColumn.implicitHeight + 24
                        ColumnLayout {
                            id: statusColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            StatusRow {
                                Layout.fillWidth: true
                                symbolSize: 28
                                symbol: page.enabledState ? "lock.shield.fill" : "lock.open.fill"
                                tint: page.enabledState ? Theme.colors.sage : Theme.colors.textSecondary
                                title: page.enabledState ? qsTr("Parental Controls Enabled") : qsTr("Parental Controls Disabled")
                                detail: page.enabledState ? qsTr("A PIN is required to change protected settings")
                                                          : qsTr("Anyone can change filtering settings")
                                badge: page.enabledState ? qsTr("Active") : qsTr("Off")
                            }
                            RowLayout {
                                visible: page.enabledState
                                Layout.fillWidth: true
                                spacing: 8
                                PaneButton { Layout.fillWidth: true; kind: "secondary"; text: qsTr("Change PIN"); onClicked: page.changePin() }
                                PaneButton { Layout.fillWidth: true; kind: "destructive"; text: qsTr("Disable"); onClicked: page.disablePin() }
                            }
                            PaneButton {
                                objectName: "enableButton"
                                visible: !page.enabledState
                                Layout.fillWidth: true
                                symbol: "lock.shield"
                                text: qsTr("Enable Parental Controls")
                                onClicked: page.setupPin()
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    PaneSection { text: qsTr("Protected Settings") }
                    PaneCard {
                        Layout.fillWidth: true
                        implicitHeight: protectedColumn.implicitHeight
                        Column {
                            id: protectedColumn
                            width: parent.width
                            Repeater {
                                model: [
                                    ["shield.checkered", qsTr("Enable/disable DNS filtering")],
                                    ["list.bullet", qsTr("Change blocking categories")],
                                    ["slider.horizontal.3", qsTr("Change protection preset")],
                                    ["plus.circle", qsTr("Modify allowlist/blocklist")]
                                ]
                                delegate: Column {
                                    required property var modelData
                                    required property int index
                                    width: protectedColumn.width
                                    Rectangle { visible: index > 0; x: 12; width: parent.width - 24; height: 1; color: Theme.colors.separator }
                                    RowLayout {
                                        x: 12
                                        width: parent.width - 24
                                        height: 40
                                        spacing: 12
                                        Icon { name: modelData[0]; size: 16; color: Theme.colors.sage }
                                        BodyText {
                                            Layout.fillWidth: true
                                            text: modelData[1]
                                        }
                                        // A padlock only while the lock holds: unlocked, the setting can be changed.
                                        Icon {
                                            objectName: "protectedSettingLocked"
                                            visible: page.enabledState && page.lockedState
                                            name: "lock.fill"
                                            size: 12
                                            color: Theme.colors.textSecondary
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    PaneSection { text: qsTr("Stronger Protection") }
                    PaneCard {
                        Layout.fillWidth: true
                        implicitHeight: strongerColumn.implicitHeight + 24
                        ColumnLayout {
                            id: strongerColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                Icon { name: "hourglass"; size: 24; color: Theme.colors.navy }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    BodyText {
                                        Layout.fillWidth: true
                                        text: qsTr("Use a standard user account")
                                        font.weight: Font.Medium
                                    }
                                    CaptionText {
                                        Layout.fillWidth: true
                                        wrapMode: Text.WordWrap
                                        text: qsTr("To keep apps from being removed, give the child an account without administrator rights.")
                                    }
                                }
                            }
                            PaneButton {
                                objectName: "learnMoreButton"
                                visible: page.canOpenUserSettings
                                Layout.fillWidth: true
                                kind: "secondary"
                                symbol: "arrow.up.right"
                                symbolAfter: true
                                text: qsTr("Learn More")
                                onClicked: page.openUserSettings()
                            }
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }
}
