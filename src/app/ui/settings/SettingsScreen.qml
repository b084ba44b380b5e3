import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The "Settings" page: updates, start-up switches, the trusted networks and
// exceptions sub-pages, language, notifications, expert mode, the component
// status lines and the repair entry. `settings` is a SettingsScreenModel
// (from the shell unless given); without it the page shows its defaults.
Rectangle {
    id: page
    objectName: "settingsScreen"
    property QtObject shell: null
    property QtObject surface: null
    property string viewContext: "window"
    property QtObject settings: shell ? shell.settingsScreen : null
    // The shell's services, or given directly (previews).
    property QtObject notifications: shell ? shell.notificationManager : null
    property QtObject expertMode: shell ? shell.expertModeManager : null
    property QtObject wifi: shell ? shell.wifiDetector : null

    readonly property string subPage: settings ? settings.currentSubPage : ""
    readonly property bool lockEngaged: settings ? settings.lockEngaged : false
    readonly property bool alwaysOn: settings ? settings.alwaysOnEnabled : false
    // The application's "1.2 (45)": the settings model's, else the About page's (one version everywhere).
    readonly property string versionText: settings ? settings.appVersionText
                                        : shell && shell.about ? shell.about.versionText : ""

    implicitWidth: 640
    implicitHeight: 1400
    color: Theme.colors.windowBackground

    // The model arrives after creation when the shell hands it over.
    property QtObject appearedFor: null
    function comeOnScreen() {
        if (!settings || appearedFor === settings) return
        appearedFor = settings
        settings.appear()
    }
    onSettingsChanged: comeOnScreen()
    Component.onCompleted: comeOnScreen()
    Component.onDestruction: if (appearedFor) appearedFor.disappear()

    PageScroll {
        id: scroll
        objectName: "settingsColumn"
        anchors.fill: parent
        opacity: page.subPage === "" ? 1 : 0
        enabled: page.subPage === ""
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 250; easing.type: Easing.InOutQuad } }

        ColumnLayout {
            x: 16
            y: 16
            width: scroll.availableWidth - 32
            spacing: 16

            ContextualTipBanner {
                Layout.fillWidth: true
                shell: page.shell
                screen: "settings"
                message: qsTr("Configure advanced options like trusted networks and exceptions.")
            }

            // Updates
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                PaneSection { text: qsTr("Updates") }
                PaneCard {
                    Layout.fillWidth: true
                    implicitHeight: updatesRow.implicitHeight + 20
                    RowLayout {
                        id: updatesRow
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.topMargin: 10
                        anchors.bottomMargin: 10
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            BodyText {
                                Layout.fillWidth: true
                                text: qsTr("Ferrow %@").replace("%@", page.versionText.split(" ")[0])
                                elide: Text.ElideRight
                                font.weight: Font.Medium
                            }
                            CaptionText {
                                Layout.fillWidth: true
                                objectName: "automaticUpdatesText"
                                text: page.settings && page.settings.automaticUpdates
                                      ? qsTr("Automatic updates are enabled")
                                      : qsTr("Automatic updates are off: not the installed package")
                                // Whole on the popover's narrow page too.
                                wrapMode: Text.Wrap
                            }
                        }
                        PaneButton {
                            objectName: "checkForUpdatesButton"
                            kind: "secondary"
                            small: true
                            text: qsTr("Check for Updates...")
                            onClicked: if (page.settings) page.settings.requestUpdateCheck()
                        }
                    }
                }
            }

            // Startup
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                PaneSection { text: qsTr("Startup") }
                PaneCard {
                    Layout.fillWidth: true
                    implicitHeight: startupColumn.implicitHeight
                    ColumnLayout {
                        id: startupColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 0
                        SettingsSwitchRow {
                            objectName: "launchAtLoginRow"
                            icon: "power"
                            iconColor: page.alwaysOn ? Theme.colors.textSecondary : Theme.orange
                            title: qsTr("Launch at Login")
                            subtitle: page.alwaysOn ? qsTr("Managed by Always-On Mode")
                                                    : qsTr("Start Ferrow automatically when you log in")
                            errorText: page.settings ? page.settings.launchAtLoginError : ""
                            checked: page.settings ? page.settings.launchAtLogin : false
                            interactive: !page.alwaysOn
                            onTapped: if (page.settings) page.settings.toggleLaunchAtLogin()
                        }
                        Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
                        SettingsSwitchRow {
                            objectName: "quitProtectionRow"
                            icon: "exclamationmark.shield"
                            iconColor: page.lockEngaged ? Theme.colors.textSecondary : Theme.orange
                            title: qsTr("Quit Protection")
                            subtitle: qsTr("Ask for confirmation before Ferrow quits")
                            checked: page.settings ? page.settings.quitProtectionEnabled : true
                            interactive: !page.lockEngaged
                            onTapped: if (page.settings) page.settings.toggleQuitProtection()
                        }
                        Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
                        SettingsSwitchRow {
                            objectName: "alwaysOnRow"
                            icon: "arrow.clockwise.circle"
                            iconColor: page.lockEngaged ? Theme.colors.textSecondary : Theme.colors.green
                            title: qsTr("Always-On Mode")
                            subtitle: qsTr("Keep Ferrow running: it starts again if it stops, and quitting only closes its windows")
                            errorText: page.settings ? page.settings.alwaysOnError : ""
                            checked: page.alwaysOn
                            interactive: !page.lockEngaged
                            onTapped: if (page.settings) page.settings.toggleAlwaysOn()
                        }
                    }
                }
            }

            NetworkSettingsSection {
                Layout.fillWidth: true
                trustedNetworkCount: page.settings ? page.settings.trustedNetworkCount : 0
                inEffectCount: page.settings ? page.settings.trustedNetworksInEffect : 0
                awaitingConfirmation: page.settings ? page.settings.trustedNetworksAwaitingConfirmation : 0
                countState: page.settings ? page.settings.trustedNetworksCountState : "loading"
                onTapped: if (page.settings) page.settings.openSubPage("trustedNetworks")
            }

            SettingsNavigationRow {
                objectName: "exceptionsRow"
                Layout.fillWidth: true
                icon: "checkmark.circle.badge.questionmark"
                tint: "teal"
                title: qsTr("Exceptions")
                subtitle: qsTr("Allow features that tracker blocking breaks")
                onTapped: if (page.settings) page.settings.openSubPage("exceptions")
            }

            // Language
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                PaneSection { text: qsTr("Language") }
                PaneCard {
                    Layout.fillWidth: true
                    implicitHeight: languageRow.implicitHeight + 24
                    RowLayout {
                        id: languageRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        Icon { Layout.preferredWidth: 24; name: "globe"; size: 18; color: Theme.purple }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            BodyText {
                                Layout.fillWidth: true
                                text: qsTr("App Language")
                                elide: Text.ElideRight
                                font.weight: Font.Medium
                            }
                            CaptionText {
                                Layout.fillWidth: true
                                text: page.settings ? page.settings.selectedLanguageName : qsTr("System Default")
                                elide: Text.ElideRight
                                font.family: Theme.familyFor(text)
                            }
                        }
                        ComboBox {
                            id: languagePicker
                            objectName: "languagePicker"
                            // As wide as its longest language (each in its own script), at least 160.
                            Layout.preferredWidth: Math.max(160, Math.ceil(widestName.implicitWidth) + 8 + 28 + leftPadding + rightPadding)
                            Layout.maximumWidth: languageRow.width * 0.6
                            model: page.settings ? page.settings.languageNames : [qsTr("System Default")]
                            currentIndex: page.settings ? page.settings.selectedLanguageIndex : 0
                            onActivated: (index) => { if (page.settings) page.settings.selectedLanguageIndex = index }
                            implicitHeight: 28
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.bodySize
                            FocusRing {
                                takesFocus: false
                                shown: languagePicker.visualFocus
                                radius: 6
                            }
                            // Every entry laid out unseen: the column is as wide as the widest.
                            Column {
                                id: widestName
                                opacity: 0
                                Repeater {
                                    model: languagePicker.model
                                    Text {
                                        required property string modelData
                                        text: modelData
                                        font.family: Theme.familyFor(modelData)
                                        font.pixelSize: Theme.bodySize
                                    }
                                }
                            }
                            background: Rectangle {
                                radius: 6
                                color: languagePicker.hovered ? Theme.colors.separator : Theme.colors.controlBackground
                                border.width: 1
                                border.color: Theme.colors.separator
                            }
                            // The application's own chevron and pop-up rather than the toolkit's.
                            indicator: Icon {
                                x: languagePicker.mirrored ? 8 : languagePicker.width - width - 8
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron.down"
                                size: 14
                                color: Theme.colors.textSecondary
                            }
                            contentItem: Text {
                                leftPadding: languagePicker.mirrored ? 28 : 8
                                rightPadding: languagePicker.mirrored ? 8 : 28
                                text: parent.displayText
                                font.family: Theme.familyFor(text)
                                font.pixelSize: parent.font.pixelSize
                                color: Theme.colors.textPrimary
                                verticalAlignment: Text.AlignVCenter
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideRight
                            }
                            popup.background: Rectangle {
                                radius: 6
                                color: Theme.colors.controlBackground
                                border.width: 1
                                border.color: Theme.colors.separator
                            }
                            // Each language in its own script; the pop-up lies outside the
                            // page, so it takes the page's direction here.
                            delegate: ItemDelegate {
                                required property int index
                                required property string modelData
                                objectName: "languageOption"
                                width: ListView.view ? ListView.view.width : implicitWidth
                                text: modelData
                                font.family: Theme.familyFor(modelData)
                                font.pixelSize: Theme.bodySize
                                highlighted: languagePicker.highlightedIndex === index
                                background: Rectangle {
                                    radius: 4
                                    color: parent.highlighted ? Theme.faded(Theme.colors.ferrowSage, 0.15) : "transparent"
                                }
                                contentItem: Text {
                                    text: parent.text
                                    font: parent.font
                                    color: Theme.colors.textPrimary
                                    verticalAlignment: Text.AlignVCenter
                                    horizontalAlignment: Text.AlignLeft
                                    elide: Text.ElideRight
                                }
                                LayoutMirroring.enabled: languagePicker.LayoutMirroring.enabled
                                LayoutMirroring.childrenInherit: true
                            }
                        }
                    }
                }
            }

            // Notifications
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                PaneSection { text: qsTr("Notifications") }
                PaneCard {
                    Layout.fillWidth: true
                    implicitHeight: notificationColumn.implicitHeight
                    ColumnLayout {
                        id: notificationColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 0
                        readonly property bool master: page.notifications ? page.notifications.notificationsEnabled : true
                        SettingsSwitchRow {
                            objectName: "notificationsRow"
                            icon: "bell.fill"
                            iconColor: Theme.blue
                            title: qsTr("Enable Notifications")
                            subtitle: qsTr("Get alerts for important events")
                            checked: notificationColumn.master
                            onTapped: if (page.notifications) page.notifications.notificationsEnabled = !notificationColumn.master
                        }
                        // The switches keep their choices, but nothing shows what they let through.
                        RowLayout {
                            objectName: "noNotificationServerNote"
                            visible: page.notifications ? page.notifications.serverAvailable === false : false
                            Layout.fillWidth: true
                            Layout.leftMargin: 48
                            Layout.rightMargin: 12
                            Layout.bottomMargin: 10
                            spacing: 6
                            Icon { name: "exclamationmark.triangle.fill"; size: 12; color: Theme.colors.textSecondary }
                            CaptionText {
                                Layout.fillWidth: true
                                text: qsTr("This desktop runs no notification server: Ferrow's notifications are not shown.")
                                wrapMode: Text.WordWrap
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            visible: notificationColumn.master
                            spacing: 0
                            Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
                            SettingsSwitchRow {
                                icon: "wifi"; iconSize: 14; verticalPadding: 10
                                title: qsTr("Network Changes")
                                subtitle: qsTr("Notify when joining or leaving trusted networks")
                                checked: page.notifications ? page.notifications.notifyOnNetworkChanges : true
                                onTapped: if (page.notifications) page.notifications.notifyOnNetworkChanges = !checked
                            }
                            Rectangle { Layout.fillWidth: true; Layout.leftMargin: 48; implicitHeight: 1; color: Theme.colors.separator }
                            SettingsSwitchRow {
                                icon: "shield.lefthalf.filled"; iconSize: 14; verticalPadding: 10
                                title: qsTr("Protection Changes")
                                subtitle: qsTr("Notify when protection is enabled or paused")
                                checked: page.notifications ? page.notifications.notifyOnManualChanges : true
                                onTapped: if (page.notifications) page.notifications.notifyOnManualChanges = !checked
                            }
                            Rectangle { Layout.fillWidth: true; Layout.leftMargin: 48; implicitHeight: 1; color: Theme.colors.separator }
                            SettingsSwitchRow {
                                icon: "arrow.triangle.2.circlepath"; iconSize: 14; verticalPadding: 10
                                title: qsTr("Blocklist Ready")
                                subtitle: qsTr("Notify when a downloaded blocklist makes protection active")
                                checked: page.notifications ? page.notifications.notifyOnBlocklistUpdates : true
                                onTapped: if (page.notifications) page.notifications.notifyOnBlocklistUpdates = !checked
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            visible: page.settings ? page.settings.showMarketingRow : false
                            spacing: 0
                            Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
                            Item {
                                objectName: "marketingRow"
                                Layout.fillWidth: true
                                implicitHeight: marketingContent.implicitHeight + 20
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: if (page.settings) page.settings.toggleMarketingOptIn()
                                }
                                RowLayout {
                                    id: marketingContent
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 12
                                    spacing: 12
                                    Icon { Layout.preferredWidth: 24; name: "envelope"; size: 14; color: Theme.colors.textSecondary }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        BodyText {
                                            Layout.fillWidth: true
                                            text: qsTr("Product Updates")
                                            elide: Text.ElideRight
                                            font.weight: Font.Medium
                                        }
                                        CaptionText {
                                            Layout.fillWidth: true
                                            text: qsTr("Receive emails about new features and improvements")
                                            wrapMode: Text.WordWrap
                                        }
                                    }
                                    PaneSpinner {
                                        visible: page.settings ? page.settings.isUpdatingMarketingPref : false
                                        size: 16
                                    }
                                    PaneToggle {
                                        visible: page.settings ? !page.settings.isUpdatingMarketingPref : true
                                        checked: page.settings ? page.settings.marketingOptIn : false
                                        onToggled: if (page.settings) page.settings.toggleMarketingOptIn()
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Advanced
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                PaneSection { text: qsTr("Advanced") }
                PaneCard {
                    Layout.fillWidth: true
                    implicitHeight: expertRow.implicitHeight
                    SettingsSwitchRow {
                        id: expertRow
                        objectName: "expertModeRow"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        icon: "slider.horizontal.3"
                        iconColor: Theme.purple
                        title: qsTr("Expert Mode")
                        subtitle: qsTr("Show Categories and Logs in the sidebar")
                        checked: page.expertMode ? page.expertMode.isEnabled : false
                        onTapped: if (page.expertMode) page.expertMode.isEnabled = !checked
                    }
                }
            }

            // Components
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    PaneSection { objectName: "componentsHeading"; text: qsTr("Components") }
                    // The seventh tap's toast, beside the heading: over nothing the user reads.
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        Rectangle {
                            objectName: "developerModeToast"
                            visible: opacity > 0
                            opacity: page.settings && page.settings.showDeveloperModeToast ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 300 } }
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: toastText.implicitWidth + 24
                            height: toastText.implicitHeight + 8
                            radius: height / 2
                            // Deep green under white in both appearances.
                            color: Theme.dark ? "#1f6b40" : Theme.colors.ferrowSage
                            CaptionText {
                                id: toastText
                                objectName: "developerModeToastText"
                                anchors.centerIn: parent
                                text: qsTr("Developer mode enabled!")
                                font.weight: Font.Medium
                                color: "white"
                            }
                        }
                    }
                    Icon {
                        id: refreshStatus
                        objectName: "refreshStatusButton"
                        name: "arrow.clockwise"
                        size: 13
                        color: Theme.colors.textSecondary
                        HoverHandler { id: refreshHover }
                        TapHandler { onTapped: if (page.settings) page.settings.refreshComponentStatus() }
                        FocusRing { radius: 4; onActivated: if (page.settings) page.settings.refreshComponentStatus() }
                        ToolTip.visible: refreshHover.hovered
                        ToolTip.text: qsTr("Refresh status")
                    }
                }
                PaneCard {
                    id: componentsCard
                    Layout.fillWidth: true
                    implicitHeight: componentsColumn.implicitHeight
                    ColumnLayout {
                        id: componentsColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 0
                        SettingsStatusLine {
                            objectName: "appStatusLine"
                            Layout.fillWidth: true
                            Layout.margins: 12
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            status: "running"
                            title: qsTr("App")
                            detail: page.versionText
                            tappable: true
                            onTapped: if (page.settings) page.settings.handleAppVersionTap()
                        }
                        Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
                        SettingsStatusLine {
                            objectName: "dnsProxyStatusLine"
                            Layout.fillWidth: true
                            Layout.margins: 12
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            status: page.settings ? page.settings.dnsProxyStatus : "notInstalled"
                            title: qsTr("DNS Proxy")
                            detail: page.settings ? page.settings.dnsProxyDetail : ""
                        }
                        Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
                        SettingsStatusLine {
                            Layout.fillWidth: true
                            Layout.margins: 12
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            status: page.settings ? page.settings.contentFilterStatus : "notInstalled"
                            title: qsTr("Content Filter")
                            detail: page.settings ? page.settings.contentFilterDetail : ""
                        }
                        Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
                        SettingsStatusLine {
                            Layout.fillWidth: true
                            Layout.margins: 12
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            status: page.settings ? page.settings.daemonStatus : "notInstalled"
                            title: qsTr("Daemon")
                            detail: page.settings ? page.settings.daemonDetail : qsTr("Unknown")
                        }
                        Rectangle { Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.colors.separator }
                        RowLayout {
                            objectName: "blocklistLine"
                            Layout.fillWidth: true
                            Layout.margins: 12
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            spacing: 8
                            readonly property string activity: page.settings ? page.settings.blocklistActivity : "idle"
                            readonly property color activityColor: activity === "busy" ? Theme.orange
                                : activity === "failed" ? Theme.red
                                : activity === "missing" ? Theme.colors.textSecondary : Theme.colors.green
                            Rectangle { width: 8; height: 8; radius: 4; color: parent.activityColor }
                            BodyText {
                                Layout.preferredWidth: 96
                                text: qsTr("Blocklist")
                            }
                            // The summary, then its refresh button, left-aligned in the free width.
                            Row {
                                id: blocklistDetailRow
                                Layout.fillWidth: true
                                spacing: 8
                                CaptionText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, Math.max(0, blocklistDetailRow.width - 20))
                                    text: page.settings ? page.settings.blocklistDetail : qsTr("Not downloaded yet")
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                }
                                Icon {
                                    objectName: "refreshBlocklistButton"
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "arrow.clockwise"
                                    size: 12
                                    color: Theme.colors.textSecondary
                                    enabled: !(page.settings && page.settings.blocklistBusy)
                                    opacity: enabled ? 1 : 0.5
                                    RotationAnimation on rotation {
                                        running: page.settings ? page.settings.blocklistBusy && !Theme.reduceMotion : false
                                        from: 0; to: 360; duration: 1000; loops: Animation.Infinite
                                    }
                                    HoverHandler { id: blocklistHover }
                                    TapHandler { onTapped: if (page.settings) page.settings.refreshBlocklist() }
                                    FocusRing { radius: 4; onActivated: if (page.settings) page.settings.refreshBlocklist() }
                                    ToolTip.visible: blocklistHover.hovered
                                    ToolTip.text: qsTr("Check for blocklist updates")
                                }
                            }
                            CaptionText {
                                Layout.maximumWidth: 200
                                text: page.settings ? page.settings.blocklistActivityText : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.captionSize - 1
                                color: parent.activityColor
                            }
                        }
                        // Why the last update failed, whole: wrapped under the line, in the page's direction.
                        CaptionText {
                            objectName: "blocklistFailure"
                            Layout.fillWidth: true
                            Layout.leftMargin: 28
                            Layout.rightMargin: 12
                            Layout.bottomMargin: 8
                            visible: text !== ""
                            text: page.settings ? page.settings.blocklistFailure : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.red
                        }
                    }
                }
            }

            // Repair
            Item {
                Layout.fillWidth: true
                implicitHeight: (page.settings && page.settings.needsRepair) ? prominentRepair.implicitHeight
                                                                            : smallRepair.implicitHeight
                PaneButton {
                    id: prominentRepair
                    objectName: "prominentRepairButton"
                    visible: page.settings ? page.settings.needsRepair : false
                    width: parent.width
                    implicitHeight: 40
                    symbol: "exclamationmark.triangle.fill"
                    text: qsTr("Some components need attention. Repair Setup")
                    // Deep orange, white text (light); bright orange, dark ink (dark).
                    background: Rectangle { radius: 8; color: prominentRepair.hovered ? Qt.darker(Theme.orange, 1.1) : Theme.orange }
                    onClicked: if (page.settings) page.settings.startRepair()
                }
                PaneButton {
                    id: smallRepair
                    objectName: "smallRepairButton"
                    visible: !prominentRepair.visible
                    anchors.right: parent.right
                    kind: "secondary"
                    small: true
                    symbol: "wrench.and.screwdriver"
                    text: qsTr("Repair Setup")
                    onClicked: if (page.settings) page.settings.startRepair()
                }
            }
            Item { implicitHeight: 8 }
        }
    }

    // The open sub-page, laid over the hidden column.
    Loader {
        id: subPageLoader
        objectName: "settingsSubPage"
        anchors.fill: parent
        active: page.subPage !== ""
        visible: active
        sourceComponent: page.subPage === "trustedNetworks" ? trustedNetworksPage
                       : page.subPage === "exceptions" ? exceptionsPage : null
        onLoaded: item.forceActiveFocus()
    }

    Component {
        id: trustedNetworksPage
        TrustedNetworksPage {
            model: page.settings ? page.settings.trustedNetworksModel : null
            wifi: page.wifi
            onBack: page.settings.closeTrustedNetworks()
        }
    }
    Component {
        id: exceptionsPage
        ExceptionsPage {
            model: page.settings ? page.settings.exceptionsModel : null
            onBack: page.settings.closeExceptions()
        }
    }
}
