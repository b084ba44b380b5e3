import QtQuick
import QtQuick.Controls
import Ferrow

// The simple-mode home page: trusted-network note, status card, today's
// figures and the six protection tiles. Models come in as properties
// (HomeTilesModel, TodayStatsProvider); `navigate` asks the host to switch
// to "blocklists", "statistics" or "account". Once shown, the guided tour
// starts if it is due (the host hands the OnboardingManager in after the
// page is built), and again when the session turns active while it is
// shown; while a new account's steps (its passkey offer, its address's
// verification) wait on the account page, a note says so and leads there,
// and the tour waits until they are done.
Rectangle {
    id: page
    objectName: "homePage"
    property var tilesModel: ProtectionModels.homeTiles
    property var statsProvider: ProtectionModels.todayStats
    property QtObject shell: null
    property QtObject onboardingManager: null
    signal navigate(string destination)

    // "", "registration", "passkeySetupPrompt" or "verifyEmail" (AccountScreenModel.signUpStep).
    readonly property string signUpStep: shell && shell.accountScreen ? shell.accountScreen.signUpStep : ""
    // The page counts as shown while its window is (the popover's is built hidden).
    readonly property bool onScreen: Window.window !== null && Window.window.visible
    function startTourIfShown() {
        if (onboardingManager && onScreen && signUpStep === "") onboardingManager.startTourIfNeeded()
    }
    onOnboardingManagerChanged: startTourIfShown()
    onOnScreenChanged: startTourIfShown()
    onSignUpStepChanged: startTourIfShown()
    // A sign-in, or a session restore that ends after the page showed.
    Connections {
        target: page.onboardingManager
        ignoreUnknownSignals: true
        function onTourMayStart() { page.startTourIfShown() }
    }

    implicitWidth: 460
    implicitHeight: 760
    color: Theme.colors.windowBackground

    Component.onCompleted: {
        if (tilesModel) tilesModel.screenAppeared()
        if (statsProvider) statsProvider.startMonitoring()
    }
    Component.onDestruction: if (statsProvider) statsProvider.stopMonitoring()

    readonly property color statusColor: tilesModel ? Theme.roleColor(tilesModel.statusColor)
                                                    : Theme.colors.textSecondary

    PageScroll {
        id: scroll
        anchors.fill: parent

        Column {
            id: stack
            x: 16
            y: 16
            width: scroll.availableWidth - 32
            spacing: 16

            Rectangle {
                objectName: "trustedNote"
                visible: page.tilesModel !== null && page.tilesModel.trustedNetworkNote !== ""
                width: parent.width
                height: visible ? noteRow.implicitHeight + 24 : 0
                radius: 12
                color: Theme.withAlpha(Theme.blue, 0.08)
                border.color: Theme.withAlpha(Theme.blue, 0.2)
                Row {
                    id: noteRow
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Icon { name: "wifi"; size: 20; color: Theme.blue; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        spacing: 2
                        BodyText {
                            anchors.left: parent.left
                            text: page.tilesModel ? page.tilesModel.trustedNetworkNote : ""
                            font.weight: Font.Medium
                        }
                        CaptionText {
                            anchors.left: parent.left
                            text: qsTr("Filtering will resume when you leave this network")
                        }
                    }
                }
            }

            Rectangle {
                id: signUpNote
                objectName: "signUpNote"
                visible: page.signUpStep !== ""
                width: parent.width
                height: visible ? signUpRow.implicitHeight + 24 : 0
                radius: 12
                color: Theme.withAlpha(Theme.colors.sage, 0.08)
                border.color: Theme.withAlpha(Theme.colors.sage, 0.25)
                Accessible.role: Accessible.Button
                Accessible.name: signUpTitle.text + ". " + signUpDetail.text
                Row {
                    id: signUpRow
                    x: 12
                    width: parent.width - 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Icon {
                        name: "person.badge.key.fill"
                        size: 20
                        color: Theme.colors.sage
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        width: parent.width - 20 - 12 - 12 - 11
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        BodyText {
                            id: signUpTitle
                            width: parent.width
                            wrapMode: Text.WordWrap
                            font.weight: Font.Medium
                            text: qsTr("Finish setting up your account")
                        }
                        CaptionText {
                            id: signUpDetail
                            width: parent.width
                            wrapMode: Text.WordWrap
                            color: Theme.colors.textSecondary
                            text: page.signUpStep === "verifyEmail"
                                  ? qsTr("Your email verification waits on the Account page.")
                                  : qsTr("A passkey for this computer, then your email verification, wait on the Account page.")
                        }
                    }
                    Icon {
                        name: "chevron.right"
                        size: 11
                        color: Theme.colors.textTertiary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler { onTapped: page.navigate("account") }
                FocusRing { radius: 12; onActivated: page.navigate("account") }
            }

            Rectangle {
                id: statusCard
                objectName: "statusCard"
                width: parent.width
                height: Math.max(68, statusText.implicitHeight + 24)
                radius: 12
                color: Theme.withAlpha(page.statusColor, 0.08)
                border.color: Theme.withAlpha(page.statusColor, 0.2)
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Rectangle {
                        objectName: "statusCircle"
                        width: 44
                        height: 44
                        radius: 22
                        color: Theme.withAlpha(page.statusColor, 0.15)
                        Icon {
                            anchors.centerIn: parent
                            name: page.tilesModel ? page.tilesModel.statusSymbol : "shield"
                            size: 22
                            color: page.statusColor
                        }
                    }
                    Column {
                        id: statusText
                        spacing: 2
                        anchors.verticalCenter: parent.verticalCenter
                        Row {
                            anchors.left: parent.left
                            spacing: 8
                            HeadlineText {
                                id: statusTitleText
                                objectName: "statusTitle"
                                text: page.tilesModel ? page.tilesModel.statusTitle : qsTr("Checking...")
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            // Work under way (checking, applying the tiles):
                            // the ring used elsewhere, as high as the title.
                            BusySpinner {
                                objectName: "statusSpinner"
                                visible: page.tilesModel !== null
                                         && (page.tilesModel.isApplyingChanges || page.tilesModel.isCheckingProtection)
                                size: statusTitleText.font.pixelSize
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        BodyText {
                            objectName: "statusSubtitle"
                            width: statusCard.width - 108
                            // None while checking: the title alone, centred.
                            visible: text !== ""
                            text: page.tilesModel ? page.tilesModel.statusSubtitle : ""
                            wrapMode: Text.WordWrap
                            color: Theme.colors.textSecondary
                        }
                    }
                }
            }

            CaptionText {
                objectName: "errorText"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: page.tilesModel ? page.tilesModel.errorText : ""
                color: Theme.red
            }

            ProtectionStatsSection {
                objectName: "statsSection"
                width: parent.width
                provider: page.statsProvider
                onActivated: page.navigate("statistics")
            }

            Column {
                width: parent.width
                spacing: 12
                CaptionText {
                    anchors.left: parent.left
                    anchors.leftMargin: 4
                    text: qsTr("Protection")
                    font.weight: Font.Medium
                }
                Grid {
                    id: grid
                    objectName: "tileGrid"
                    SpotlightAnchorReporter.anchorId: "tour.protectionTiles"
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 12
                    width: parent.width
                    Repeater {
                        model: page.tilesModel ? page.tilesModel.tiles : []
                        delegate: ProtectionTileButton {
                            width: (grid.width - 12) / 2
                            tile: modelData
                            isDisabled: !page.tilesModel || !page.tilesModel.controlsEnabled
                            // Green ticks only while the tiles block (not paused, failed or checking).
                            isStopped: page.tilesModel !== null && page.tilesModel.isBlocking === false
                            onToggled: page.tilesModel.toggleTile(modelData.key)
                            onLevelChosen: (index) => page.tilesModel.setLevel(index, modelData.key)

                            Item {
                                visible: modelData.key === "socialMedia"
                                anchors.top: parent.top
                                anchors.right: parent.right
                                width: 40
                                height: 40
                                Icon {
                                    anchors.centerIn: parent
                                    name: "gearshape.fill"
                                    size: 14
                                    color: Theme.colors.textSecondary
                                }
                                ToolTip.text: qsTr("Choose social networks")
                                ToolTip.visible: gearHover.hovered
                                Accessible.role: Accessible.Button
                                Accessible.name: qsTr("Choose social networks")
                                HoverHandler { id: gearHover }
                                TapHandler {
                                    onTapped: {
                                        page.tilesModel.chooseSocialNetworks()
                                        page.navigate("blocklists")
                                    }
                                }
                                FocusRing {
                                    anchors.margins: 8
                                    onActivated: {
                                        page.tilesModel.chooseSocialNetworks()
                                        page.navigate("blocklists")
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.colors.separator
            }

            Rectangle {
                objectName: "customModeLink"
                width: parent.width
                height: 40
                radius: 8
                color: Theme.withAlpha(Theme.colors.textSecondary, 0.08)
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Icon { name: "slider.horizontal.3"; size: 14; color: Theme.colors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                    BodyText {
                        text: qsTr("Custom Mode")
                        color: Theme.colors.textSecondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    CaptionText {
                        text: qsTr("Advanced control")
                        color: Theme.colors.textTertiary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Icon { name: "chevron.right"; size: 11; color: Theme.colors.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                }
                TapHandler { onTapped: page.navigate("blocklists") }
                FocusRing { onActivated: page.navigate("blocklists") }
            }
        }
    }

    ExceptionsNote {
        visible: page.tilesModel !== null && page.tilesModel.showExceptionsNote
        onDismissed: page.tilesModel.showExceptionsNote = false
    }
}
