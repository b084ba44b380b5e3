import QtQuick
import QtQuick.Controls
import Ferrow

// The expert page of blocklist categories and the user's own lists.
// `screenModel` is a BlocklistsScreenModel, `blocklistManager` holds the
// user lists, `shell` the tips; `navigate("exceptions")` asks the host for the exceptions
// settings.
Rectangle {
    id: page
    objectName: "blocklistsPage"
    property var screenModel: ProtectionModels.blocklistsScreen
    property var blocklistManager: ProtectionModels.blocklistManager
    // Decides whether the page's tip shows (given by the content view).
    property QtObject shell: null
    signal navigate(string destination)

    readonly property bool locked: screenModel !== null && screenModel.isLocked
    implicitWidth: 560
    implicitHeight: 800
    color: Theme.colors.windowBackground

    Component.onCompleted: if (screenModel) screenModel.appear()

    // Brings the section with this anchor to the top, easing in and out (at
    // once when motion is reduced). The target is taken again on each step,
    // so sections still being laid out do not leave the page short of it.
    property Item focusItem: null
    property real focusFrom: 0
    property real focusProgress: 0
    function focusTarget() {
        const top = focusItem.mapToItem(flick.contentItem, 0, 0).y
        return Math.min(top, Math.max(0, flick.contentHeight - flick.height))
    }
    onFocusProgressChanged: {
        if (focusItem) flick.contentY = focusFrom + (focusTarget() - focusFrom) * focusProgress
    }
    function focusSection(anchor) {
        for (let i = 0; i < sectionRepeater.count; ++i) {
            const item = sectionRepeater.itemAt(i)
            if (item && item.anchorTitle === anchor) {
                focusScroll.stop()
                focusItem = item
                focusFrom = flick.contentY
                if (Theme.reduceMotion) {
                    flick.contentY = focusTarget()
                    focusItem = null
                    return
                }
                focusProgress = 0
                focusScroll.start()
                return
            }
        }
    }
    NumberAnimation {
        id: focusScroll
        target: page
        property: "focusProgress"
        from: 0
        to: 1
        duration: 350
        easing.type: Easing.InOutQuad
        onStopped: page.focusItem = null
    }
    Connections {
        target: page.screenModel
        ignoreUnknownSignals: true
        function onFocusRequested(title) { Qt.callLater(page.focusSection, title) }
    }

    Flickable {
        id: flick
        objectName: "blocklistsFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The user's own scrolling takes over from a requested one.
        onMovementStarted: focusScroll.stop()
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: content
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 20

            ContextualTipBanner {
                objectName: "blocklistsTip"
                width: parent.width
                shell: page.shell
                screen: "blocklists"
                message: qsTr("Fine-tune your protection by enabling individual category blocklists.")
            }
            CaptionText {
                objectName: "errorText"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: page.screenModel ? page.screenModel.errorText : ""
                color: Theme.red
            }

            Column {
                width: parent.width
                spacing: 16
                HeadlineText {
                    anchors.left: parent.left
                    text: qsTr("Standard Categories")
                }
                Repeater {
                    id: sectionRepeater
                    model: page.screenModel ? page.screenModel.sections : []
                    delegate: Column {
                        id: sectionView
                        objectName: "section_" + (modelData.group || modelData.anchor)
                        readonly property string anchorTitle: modelData.anchor
                        width: parent.width
                        spacing: 12

                        Item {
                            width: parent.width
                            height: 20
                            Row {
                                spacing: 8
                                anchors.left: parent.left
                                anchors.right: sectionCount.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                Icon { id: sectionIcon; name: modelData.icon; size: 14; color: FerrowPalette.sage; anchors.verticalCenter: parent.verticalCenter }
                                BodyText {
                                    objectName: "sectionTitle"
                                    width: Math.min(implicitWidth, parent.width - sectionIcon.width - parent.spacing)
                                    elide: Text.ElideRight
                                    text: modelData.title
                                    font.weight: Font.DemiBold
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            CaptionText {
                                id: sectionCount
                                objectName: "sectionCount"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.countText
                            }
                        }
                        LevelSelectorCard {
                            visible: modelData.selector === "protectionLevel" || modelData.selector === "threatIntelligence"
                                     || modelData.selector === "gambling"
                            width: parent.width
                            section: modelData
                            disabled: page.locked
                            onChoose: (key) => page.screenModel.chooseExclusive(modelData.selector, key)
                        }
                        SocialMediaSelector {
                            visible: modelData.selector === "social"
                            width: parent.width
                            section: modelData
                            disabled: page.locked
                            onToggled: (key, on) => page.screenModel.toggleCategory(key, on)
                        }
                        Repeater {
                            model: modelData.rows
                            delegate: CategoryRow {
                                anchors.left: parent.left
                                anchors.leftMargin: modelData.indent
                                width: sectionView.width - modelData.indent
                                row: modelData
                                onToggled: (on) => page.screenModel.toggleCategory(modelData.key, on)
                            }
                        }
                        Rectangle {
                            visible: modelData.showsExceptionsRow
                            width: parent.width
                            height: 40
                            radius: 8
                            color: Theme.withAlpha(Theme.colors.textSecondary, 0.06)
                            Row {
                                anchors.left: parent.left
                                anchors.leftMargin: 12
                                spacing: 10
                                anchors.verticalCenter: parent.verticalCenter
                                Icon { name: "checkmark.circle.badge.questionmark"; size: 16; color: "#30b0c7"; anchors.verticalCenter: parent.verticalCenter }
                                BodyText { text: qsTr("Exceptions"); anchors.verticalCenter: parent.verticalCenter }
                            }
                            Icon { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; name: "chevron.right"; size: 12; color: Theme.colors.textTertiary }
                            TapHandler { onTapped: page.navigate("exceptions") }
                            FocusRing { onActivated: page.navigate("exceptions") }
                        }
                        Rectangle {
                            visible: modelData.showsDivider
                            width: parent.width
                            height: 1
                            color: Theme.colors.separator
                        }
                    }
                }
            }

            UserListCard {
                objectName: "blockListCard"
                width: parent.width
                title: qsTr("Custom Blocklist")
                caption: qsTr("Domains that will always be blocked")
                placeholder: qsTr("Domain to block")
                domains: page.blocklistManager ? page.blocklistManager.blocklist : []
                rowColor: Theme.red
                locked: page.locked
                addDomain: function(text) { return page.blocklistManager ? (page.blocklistManager.addToBlocklistText(text) || "") : "" }
                removeDomain: function(domain) { if (page.blocklistManager && !page.locked) page.blocklistManager.removeBlockedDomain(domain) }
            }
            UserListCard {
                objectName: "allowListCard"
                width: parent.width
                title: qsTr("Whitelist")
                caption: qsTr("Domains that will never be blocked")
                placeholder: qsTr("Domain to allow")
                domains: page.blocklistManager ? page.blocklistManager.allowlist : []
                rowColor: FerrowPalette.green
                locked: page.locked
                addDomain: function(text) { return page.blocklistManager ? (page.blocklistManager.addToAllowlistText(text) || "") : "" }
                removeDomain: function(domain) { if (page.blocklistManager && !page.locked) page.blocklistManager.removeAllowedDomain(domain) }
            }
        }
    }

    ExceptionsNote {
        visible: page.screenModel !== null && page.screenModel.showExceptionsNote
        onDismissed: page.screenModel.showExceptionsNote = false
    }
}
