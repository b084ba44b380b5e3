import QtQuick
import Ferrow

// The "Developer" page: check interval, logging level, tray icon override,
// update status, blocklist format, diagnostics, token refresh, session
// state, resets, data clearing and leaving developer mode. Its models come
// from DeveloperModels, one pair per page; without them it shows defaults.
// While the parental lock is engaged every writing control is disabled.
Rectangle {
    id: page
    property QtObject shell: null
    property string viewContext: "window"
    property QtObject screenModel: null
    property QtObject toolsModel: null
    readonly property bool writable: screenModel ? screenModel.writesAllowed : false
    readonly property bool clearConfirming: clearAlert.visible

    objectName: "developerScreen"
    color: Theme.colors.windowBackground

    // English texts of the dotted keys, for languages whose table has none.
    readonly property var englishTexts: ({
        "developer.title": "Developer Tools",
        "developer.subtitle": "Diagnostics and testing tools. These settings are meant for development and testing only.",
        "developer.blocklistFrequency": "Blocklist Update Frequency",
        "developer.appLevelTimer": "App-level check timer",
        "developer.frequencyHelp": "How often the app asks the daemon for a blocklist update. The default is every 6 hours.",
        "developer.5minutes": "5 min",
        "developer.10minutes": "10 min",
        "developer.1hour": "1 hour",
        "developer.6hoursDefault": "6 hours (default)",
        "developer.loggingLevel": "Logging Level",
        "developer.loggingLevel.title": "System-wide logging verbosity",
        "developer.loggingLevel.error.title": "Could Not Change the Logging Level",
        "logging.level.minimal": "Minimal",
        "logging.level.normal": "Normal",
        "logging.level.verbose": "Verbose",
        "logging.level.minimal.description": "Warnings and errors only.",
        "logging.level.normal.description": "Everything except debug messages.",
        "logging.level.verbose.description": "Everything, debug messages included. Use it only while investigating a problem.",
        "developer.updateStatus": "Blocklist Update Status",
        "developer.state": "State",
        "developer.currentVersion": "Current Version",
        "developer.lastCheck": "Last Check",
        "developer.lastUpdate": "Last Update",
        "developer.never": "Never",
        "developer.lastError": "Last Error",
        "developer.checkNow": "Check Now",
        "developer.forceUpdate": "Force Update",
        "developer.disableMode": "Disable Developer Mode",
        "developer.disableHelp": "Hides this page again. Click the version row in Settings seven times to bring it back."
    })
    function tr(key) {
        const english = englishTexts[key] || key
        return qsTranslate("Ferrow", english)
    }
    function toneColor(tone) {
        if (tone === "good") return Theme.colors.sage
        if (tone === "attention") return Theme.orange
        if (tone === "error") return Theme.red
        return Theme.colors.textSecondary
    }
    function connectModels() {
        if (screenModel || !DeveloperModels.available) return
        screenModel = DeveloperModels.createScreenModel(page)
        toolsModel = DeveloperModels.createToolsModel(page)
        if (screenModel) {
            screenModel.appear()
            screenModel.iconSectionShown()
            screenModel.formatSectionShown()
        }
    }
    Component.onCompleted: connectModels()
    Component.onDestruction: if (screenModel) screenModel.formatSectionHidden()
    Connections {
        target: DeveloperModels
        function onAvailableChanged() { page.connectModels() }
    }

    component Caption: CaptionText {
        wrapMode: Text.Wrap
        width: parent ? parent.width : 0
    }
    component Subheadline: BodyText {
        font.weight: Font.Medium
    }
    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.colors.separator
    }
    component ErrorLine: Row {
        property string message: ""
        spacing: 4
        width: parent ? parent.width : 0
        Icon { name: "xmark.circle.fill"; size: Theme.captionSize; color: Theme.red }
        CaptionText {
            width: parent.width - 20
            text: parent.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.red
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        Column {
            id: column
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 16

            Column {
                width: parent.width
                spacing: 8
                Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "hammer.fill"; size: 32; color: Theme.colors.sage }
                HeadlineText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.tr("developer.title")
                }
                Caption { anchors.left: parent.left; horizontalAlignment: Text.AlignHCenter; text: page.tr("developer.subtitle") }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("developer.blocklistFrequency")
                Subheadline { text: page.tr("developer.appLevelTimer") }
                DeveloperSegmented {
                    objectName: "intervalPicker"
                    width: parent.width
                    enabled: page.writable
                    value: page.screenModel ? page.screenModel.blocklistUpdateInterval : 21600
                    options: [{ label: page.tr("developer.5minutes"), value: 300 },
                              { label: page.tr("developer.10minutes"), value: 600 },
                              { label: page.tr("developer.1hour"), value: 3600 },
                              { label: page.tr("developer.6hoursDefault"), value: 21600 }]
                    onChosen: (v) => page.screenModel.chooseInterval(v)
                }
                Caption { text: page.tr("developer.frequencyHelp") }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("developer.loggingLevel")
                Subheadline { text: page.tr("developer.loggingLevel.title") }
                DeveloperSegmented {
                    id: loggingPicker
                    objectName: "loggingPicker"
                    width: parent.width
                    enabled: page.writable && !page.screenModel.isWritingLoggingLevel
                    value: page.screenModel ? page.screenModel.loggingLevel : 0
                    options: [{ label: page.tr("logging.level.minimal"), value: 0 },
                              { label: page.tr("logging.level.normal"), value: 1 },
                              { label: page.tr("logging.level.verbose"), value: 2 }]
                    onChosen: (v) => page.screenModel.chooseLoggingLevel(v)
                }
                Caption {
                    text: page.tr(["logging.level.minimal.description", "logging.level.normal.description",
                                   "logging.level.verbose.description"][loggingPicker.value] || "")
                }
                Caption {
                    visible: page.screenModel ? page.screenModel.isWritingLoggingLevel : false
                    text: page.tr("Applying…")
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("Tray Icon")
                Subheadline { text: page.tr("Icon State Override") }
                DeveloperSegmented {
                    objectName: "iconPicker"
                    width: parent.width
                    enabled: page.writable
                    value: page.screenModel ? page.screenModel.iconOverride : "auto"
                    options: [{ label: page.tr("Auto"), value: "auto" }, { label: page.tr("Normal"), value: "normal" },
                              { label: page.tr("Attention"), value: "attention" }, { label: page.tr("Paused"), value: "paused" },
                              { label: page.tr("Preparing"), value: "preparing" },
                              { label: page.tr("Checking"), value: "checking" }, { label: page.tr("Failed"), value: "failed" }]
                    onChosen: (v) => page.screenModel.chooseIconOverride(v)
                }
                Row {
                    spacing: 4
                    Caption { width: implicitWidth; text: page.tr("Auto-resolved:") }
                    Caption {
                        width: implicitWidth
                        font.weight: Font.Medium
                        text: page.screenModel ? page.screenModel.autoResolvedLabel : page.tr("Unknown")
                    }
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("developer.updateStatus")
                DeveloperRow {
                    label: page.tr("developer.state")
                    value: page.screenModel ? page.screenModel.updateStateText : page.tr("Running")
                    valueColor: page.toneColor(page.screenModel ? page.screenModel.updateStateTone : "good")
                }
                Divider {}
                DeveloperRow { label: page.tr("developer.currentVersion"); value: page.screenModel ? page.screenModel.currentVersionText : page.tr("Unknown") }
                Divider {}
                DeveloperRow { label: page.tr("developer.lastCheck"); value: page.screenModel ? page.screenModel.lastCheckText : page.tr("developer.never") }
                DeveloperRow { label: page.tr("developer.lastUpdate"); value: page.screenModel ? page.screenModel.lastUpdateText : page.tr("developer.never") }
                Divider { visible: lastError.visible }
                DeveloperRow {
                    id: lastError
                    visible: value !== ""
                    label: page.tr("developer.lastError")
                    value: page.screenModel ? page.screenModel.lastErrorText : ""
                    valueColor: Theme.red
                }
                Divider {}
                Row {
                    spacing: 8
                    FerrowButton {
                        buttonStyle: "secondary"
                        text: page.tr("developer.checkNow")
                        enabled: page.writable && !page.screenModel.updateBusy
                        onClicked: page.screenModel.checkNow()
                    }
                    FerrowButton {
                        buttonStyle: "secondary"
                        text: page.tr("developer.forceUpdate")
                        enabled: page.writable && !page.screenModel.updateBusy
                        onClicked: page.screenModel.forceUpdate()
                    }
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("Blocklist Format")
                Subheadline { text: page.tr("Artifact Format Version") }
                DeveloperSegmented {
                    objectName: "formatPicker"
                    width: parent.width
                    enabled: page.writable && !page.screenModel.isWritingFormatVersion
                    value: page.screenModel ? page.screenModel.formatVersion : 4
                    options: [{ label: page.tr("V3 (legacy)"), value: 3 }, { label: page.tr("V4 (default)"), value: 4 }]
                    onChosen: (v) => page.screenModel.chooseFormatVersion(v)
                }
                ErrorLine {
                    visible: message !== ""
                    message: page.screenModel ? page.screenModel.formatErrorMessage : ""
                }
                Caption {
                    visible: page.screenModel ? page.screenModel.isWritingFormatVersion : false
                    text: page.tr("Applying…")
                }
                Divider {}
                DeveloperRow { label: page.tr("Configured"); value: page.screenModel ? page.screenModel.configuredText : "V4" }
                DeveloperRow {
                    label: page.tr("Extension loaded")
                    value: page.screenModel ? page.screenModel.loadedVersionText : "V3 (fallback)"
                    valueColor: page.screenModel && page.screenModel.versionsDiffer ? Theme.orange : Theme.colors.textSecondary
                }
                Caption {
                    visible: page.screenModel ? page.screenModel.updateBusy : false
                    text: page.tr("Downloading…")
                }
                Divider { visible: page.screenModel ? page.screenModel.hasManifest : false }
                DeveloperRow {
                    visible: page.screenModel ? page.screenModel.hasManifest : false
                    label: page.tr("V4 build")
                    value: page.screenModel ? page.screenModel.manifestBuild : ""
                }
                DeveloperRow {
                    visible: page.screenModel ? page.screenModel.hasManifest : false
                    label: page.tr("V4 published")
                    value: page.screenModel ? page.screenModel.manifestPublished : ""
                }
                Divider {}
                DeveloperRow { label: "blocklist.bin (V3)"; value: page.screenModel ? page.screenModel.v3StatusText : "not downloaded" }
                DeveloperRow { label: "blocklist-v4.bin (V4)"; value: page.screenModel ? page.screenModel.v4StatusText : "not downloaded" }
                DeveloperRow { label: page.tr("Active"); value: page.screenModel ? page.screenModel.activeStatusText : page.tr("Not downloaded yet") }
                Divider {}
                FerrowButton {
                    buttonStyle: "secondary"
                    text: page.tr("Refresh blocklist now")
                    enabled: page.writable && !page.screenModel.updateBusy
                    onClicked: page.screenModel.refreshBlocklistNow()
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("Network Diagnostics")
                Repeater {
                    model: page.toolsModel ? page.toolsModel.diagnosticsRows : []
                    DeveloperRow {
                        required property var modelData
                        label: page.tr(modelData.label)
                        value: modelData.value
                        valueColor: page.toneColor(modelData.tone)
                    }
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("Token Refresh")
                DeveloperRow {
                    label: "JWT"
                    value: page.toolsModel && page.toolsModel.jwtPresent ? page.tr("Present") : page.tr("None")
                    valueColor: page.toolsModel && page.toolsModel.jwtPresent ? Theme.colors.sage : Theme.red
                }
                DeveloperRow {
                    label: page.tr("Expires")
                    value: page.toolsModel ? page.toolsModel.expiresText : page.tr("N/A")
                    valueColor: page.toolsModel && page.toolsModel.expired ? Theme.red : Theme.colors.textSecondary
                }
                DeveloperRow {
                    label: page.tr("Refresh Token")
                    value: page.toolsModel && page.toolsModel.refreshTokenPresent ? page.tr("Present") : page.tr("None")
                    valueColor: page.toolsModel && page.toolsModel.refreshTokenPresent ? Theme.colors.sage : Theme.red
                }
                Divider {}
                Caption {
                    visible: page.toolsModel ? page.toolsModel.tokenRefreshResultKind === "success" : false
                    color: Theme.colors.sage
                    text: page.toolsModel ? page.toolsModel.tokenRefreshResultText : ""
                }
                ErrorLine {
                    visible: page.toolsModel ? page.toolsModel.tokenRefreshResultKind === "failure" : false
                    message: page.toolsModel ? page.toolsModel.tokenRefreshResultText : ""
                }
                FerrowButton {
                    buttonStyle: "secondary"
                    symbol: "arrow.clockwise"
                    showsSpinner: page.toolsModel ? page.toolsModel.tokenRefreshInProgress : false
                    text: page.tr("Force Refresh JWT")
                    enabled: page.toolsModel ? page.toolsModel.canForceRefresh : false
                    onClicked: page.toolsModel.forceRefreshToken()
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("Access Control State")
                symbol: "lock.shield"
                symbolColor: Theme.colors.sage
                PaneSection { text: page.tr("Session State") }
                DeveloperRow {
                    label: page.tr("State")
                    value: page.toolsModel ? page.toolsModel.sessionStateText : page.tr("Unknown (initializing)")
                    valueColor: page.toneColor(page.toolsModel ? page.toolsModel.sessionStateTone : "neutral")
                }
                DeveloperRow {
                    visible: value !== ""
                    label: "Email"
                    value: page.toolsModel ? page.toolsModel.sessionEmail : ""
                }
                Divider {}
                PaneSection { text: page.tr("Access Controller") }
                DeveloperRow { label: page.tr("Display Status"); value: page.toolsModel ? page.toolsModel.displayStatusText : page.tr("Loading...") }
                Item {
                    width: parent.width
                    height: 18
                    BodyText {
                        text: page.tr("Account Access")
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        size: Theme.captionSize + 2
                        readonly property bool access: page.toolsModel ? page.toolsModel.hasAccountAccess : false
                        name: access ? "checkmark.circle.fill" : "xmark.circle.fill"
                        color: access ? Theme.colors.sage : Theme.red
                    }
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("Onboarding Tour")
                Caption { text: page.tr("Reset the onboarding tour and contextual tips to replay the full first-time user experience.") }
                FerrowButton {
                    objectName: "resetOnboardingButton"
                    buttonStyle: "secondary"
                    text: page.tr("Reset & Go to Home")
                    enabled: page.toolsModel ? page.toolsModel.writesAllowed : false
                    onClicked: page.toolsModel.resetOnboarding()
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("Passkey Promotion")
                Caption { text: page.tr("Reset the passkey setup promotion state to re-show the post-registration prompt and signed-in nag banner.") }
                Caption { text: page.toolsModel ? page.toolsModel.passkeyStatusText : "Dismissals: 0 \u2022 Completed: No" }
                FerrowButton {
                    objectName: "resetPasskeyButton"
                    buttonStyle: "secondary"
                    text: page.tr("Reset Passkey Promotion")
                    enabled: page.toolsModel ? page.toolsModel.writesAllowed : false
                    onClicked: page.toolsModel.resetPasskeyPromotion()
                }
            }

            DeveloperSection {
                width: parent.width
                title: page.tr("Data Management")
                symbol: "exclamationmark.triangle.fill"
                symbolColor: Theme.orange
                cardSpacing: 10
                // One row per entry, kept while the entries change: a tick leaves the
                // keyboard on its box.
                Repeater {
                    model: page.toolsModel ? page.toolsModel.clearRows.length : 0
                    Row {
                        required property int index
                        readonly property var entry: (page.toolsModel && page.toolsModel.clearRows[index]) || ({})
                        width: parent ? parent.width : 0
                        spacing: 6
                        Rectangle {
                            objectName: "clearCheck-" + parent.entry.raw
                            width: 14
                            height: 14
                            radius: 3
                            anchors.verticalCenter: parent.verticalCenter
                            color: parent.entry.selected ? Theme.colors.sage : "transparent"
                            border.width: 1
                            border.color: Theme.colors.textSecondary
                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.toolsModel.setCategorySelected(parent.parent.entry.raw,
                                                                               !parent.parent.entry.selected)
                            }
                            FocusRing {
                                radius: 4
                                onActivated: page.toolsModel.setCategorySelected(parent.parent.entry.raw,
                                                                                 !parent.parent.entry.selected)
                            }
                        }
                        Icon { name: parent.entry.icon; size: Theme.captionSize + 2; color: Theme.colors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                        Column {
                            spacing: 1
                            width: parent.width - 14 - Theme.captionSize - 2 - 12
                            BodyText {
                                width: parent.width
                                elide: Text.ElideRight
                                text: parent.parent.entry.displayName
                            }
                            CaptionText {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: parent.parent.entry.summary
                                font.pixelSize: Theme.captionSize - 1
                                color: Theme.colors.textTertiary
                            }
                        }
                    }
                }
                Divider {}
                FerrowButton {
                    objectName: "clearButton"
                    buttonStyle: "destructive"
                    symbol: "trash"
                    text: page.tr("Clear Selected")
                    enabled: page.toolsModel ? page.toolsModel.canClear : false
                    onClicked: clearAlert.visible = true
                }
                Column {
                    id: clearAlert
                    visible: false
                    width: parent.width
                    spacing: 6
                    Subheadline { anchors.left: parent.left; text: page.tr("Clear Data") }
                    Caption { anchors.left: parent.left; text: page.toolsModel ? page.toolsModel.clearMessage : "" }
                    Row {
                        anchors.left: parent.left
                        spacing: 8
                        FerrowButton {
                            buttonStyle: "secondary"
                            text: page.tr("Cancel")
                            onClicked: clearAlert.visible = false
                        }
                        FerrowButton {
                            buttonStyle: "destructive"
                            text: page.toolsModel ? page.tr(page.toolsModel.clearButtonText) : page.tr("Clear")
                            onClicked: {
                                clearAlert.visible = false
                                page.toolsModel.clearSelectedData()
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 20 }
            Column {
                width: parent.width
                spacing: 8
                Divider { x: 40; width: parent.width - 80 }
                FerrowButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    buttonStyle: "destructive"
                    symbol: "hammer.fill"
                    text: page.tr("developer.disableMode")
                    onClicked: if (page.screenModel) page.screenModel.leaveDeveloperMode()
                }
                Caption { anchors.left: parent.left; horizontalAlignment: Text.AlignHCenter; text: page.tr("developer.disableHelp") }
            }

            // The logging error, shown in place of the platform's alert.
            Column {
                visible: page.screenModel ? page.screenModel.showingLoggingError : false
                width: parent.width
                spacing: 6
                Subheadline { anchors.left: parent.left; text: page.tr("developer.loggingLevel.error.title") }
                ErrorLine { anchors.left: parent.left; message: page.screenModel ? page.screenModel.loggingErrorMessage : "" }
                FerrowButton {
                    anchors.left: parent.left
                    buttonStyle: "secondary"
                    text: page.tr("OK")
                    onClicked: page.screenModel.dismissLoggingError()
                }
            }
        }
    }
}
