import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The live query log over a QueryLogsViewModel: search, status filter,
// pause and clear above the list, the count and live state below it.
Rectangle {
    id: page
    objectName: "logsPage"
    property var viewModel: null
    // ParentalLockManager (isEnabled, isLocked); rows dim their selector while locked.
    property var parentalLock: null
    // ToastModel for errors that rows report.
    property var toast: null

    implicitWidth: 640
    implicitHeight: 700
    color: Theme.colors.windowBackground
    SystemColors { id: sys }

    readonly property var vm: viewModel
    function badgeColor(status) {
        return status === 0 ? sys.red : status === 2 ? sys.blue : status === 3 ? sys.orange : sys.green
    }
    // A count in the language's digits and grouping.
    function count(n) { return Number(n).toLocaleString(Qt.locale(), "f", 0) }
    readonly property bool lockActive: parentalLock ? (parentalLock.isEnabled && parentalLock.isLocked) : false

    // The model followed; one given later (or replaced) starts then.
    property var streamingModel: null
    function attachModel() {
        if (streamingModel === viewModel) return
        if (streamingModel) streamingModel.stopStreaming()
        streamingModel = viewModel
        if (streamingModel) streamingModel.startStreaming()
    }
    onViewModelChanged: attachModel()
    Component.onCompleted: attachModel()
    Component.onDestruction: if (streamingModel) streamingModel.stopStreaming()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 0

        // On a narrow page (the popover) the search field has a line of its own.
        GridLayout {
            id: controlBar
            objectName: "controlBar"
            readonly property bool narrow: page.width < 520
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            columns: narrow ? 4 : 5
            columnSpacing: 12
            rowSpacing: 8
            // At most 160 wide beside the other controls; the whole line on its own.
            Rectangle {
                objectName: "searchBox"
                Layout.columnSpan: controlBar.narrow ? 4 : 1
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                Layout.maximumWidth: controlBar.narrow ? Number.POSITIVE_INFINITY : 160
                Layout.preferredWidth: 160
                Layout.preferredHeight: searchField.implicitHeight + 4
                radius: 6
                color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    spacing: 6
                    Icon { name: "magnifyingglass"; size: 13; color: Theme.colors.textSecondary }
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Search domains...")
                        text: vm ? vm.searchText : ""
                        onTextEdited: if (vm) vm.searchText = text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.captionSize
                        color: Theme.colors.textPrimary
                        placeholderTextColor: Theme.colors.textTertiary
                        background: Item {}
                        leftPadding: 0
                        rightPadding: 0
                    }
                    // Empties the field; only while there is something to clear.
                    Item {
                        objectName: "clearSearchButton"
                        visible: searchField.text !== ""
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Clear search")
                        Icon { anchors.centerIn: parent; name: "xmark.circle.fill"; size: 13; color: Theme.colors.textTertiary }
                        TapHandler { onTapped: if (vm) vm.searchText = "" }
                        FocusRing { radius: 7; onActivated: if (vm) vm.searchText = "" }
                        HoverHandler { id: clearSearchHover; cursorShape: Qt.PointingHandCursor }
                        BelowToolTip { shown: clearSearchHover.hovered; text: qsTr("Clear search") }
                    }
                }
            }
            Row {
                objectName: "filterPicker"
                Layout.preferredWidth: 150
                spacing: 0
                Repeater {
                    model: [{ value: "all", title: qsTr("All") }, { value: "blocked", title: qsTr("Blocked") },
                            { value: "allowed", title: qsTr("Allowed") }]
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool selected: (vm ? vm.filterStatus : "all") === modelData.value
                        objectName: "filter-" + modelData.value
                        width: 50
                        height: 24
                        radius: 5
                        color: selected ? Theme.colors.ferrowSage : Theme.colors.controlBackground
                        border.color: Theme.colors.separator
                        CaptionText {
                            anchors.centerIn: parent
                            text: modelData.title
                            font.pixelSize: 10
                            color: parent.selected ? Theme.onFill(Theme.colors.ferrowSage) : Theme.colors.textPrimary
                        }
                        TapHandler { onTapped: if (vm) vm.filterStatus = modelData.value }
                        FocusRing { radius: 5; onActivated: if (vm) vm.filterStatus = modelData.value }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Item {
                id: pauseButton
                objectName: "pauseButton"
                readonly property bool live: vm ? vm.isLive : true
                implicitWidth: pauseRow.implicitWidth
                implicitHeight: pauseRow.implicitHeight
                Row {
                    id: pauseRow
                    spacing: 4
                    Icon {
                        name: pauseButton.live ? "pause.fill" : "play.fill"
                        size: 13
                        color: pauseButton.live ? sys.green : Theme.colors.textSecondary
                    }
                    CaptionText {
                        text: pauseButton.live ? qsTr("Pause") : qsTr("Resume")
                        color: pauseButton.live ? sys.green : Theme.colors.textSecondary
                    }
                }
                TapHandler { onTapped: if (vm) vm.togglePause() }
                HoverHandler { id: pauseHover }
                BelowToolTip { shown: pauseHover.hovered; text: pauseButton.live ? qsTr("Pause live updates") : qsTr("Resume live updates") }
                FocusRing { radius: 4; onActivated: if (vm) vm.togglePause() }
            }
            Item {
                objectName: "clearButton"
                width: 18
                height: 18
                Icon { anchors.centerIn: parent; name: "trash"; size: 14; color: sys.red }
                TapHandler { onTapped: clearDialog.open() }
                FocusRing {
                    id: clearRing
                    radius: 4
                    onActivated: {
                        clearDialog.fromKeyboard = true
                        clearDialog.open()
                    }
                }
                HoverHandler { id: clearHover }
                BelowToolTip { shown: clearHover.hovered; text: qsTr("Clear all logs") }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.separator }

        ListView {
            id: list
            objectName: "logList"
            visible: count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm ? vm.rows : null
            reuseItems: true
            // Rows only for what is on screen: each refresh of the live log
            // replaces the top rows, and rows kept ready beyond the edge
            // would be rebuilt with them.
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Item {
                required property string timeText
                required property int status
                required property string statusText
                required property string domain
                required property string category
                width: list.width
                height: logRow.height + 1
                QueryLogRow {
                    id: logRow
                    width: parent.width
                    timeText: parent.timeText
                    status: parent.status
                    statusText: parent.statusText
                    domain: parent.domain
                    category: parent.category
                    badgeColor: page.badgeColor(parent.status)
                    baseColor: page.color
                    selectorDisabled: page.lockActive
                    onErrorReported: (message) => { if (page.toast) page.toast.show(message) }
                }
                Rectangle { y: logRow.height; width: parent.width; height: 1; color: Theme.colors.separator }
            }
        }

        ColumnLayout {
            objectName: "emptyState"
            visible: list.count === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12
            Item { Layout.fillHeight: true }
            // Nothing logged at all, or nothing that the search or the filter admits.
            readonly property bool noMatch: vm !== null && vm.emptyState === "noMatch"
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: parent.noMatch ? "magnifyingglass" : "doc.text"
                size: 40
                color: Theme.colors.textSecondary
            }
            HeadlineText {
                objectName: "emptyTitle"
                Layout.alignment: Qt.AlignHCenter
                text: !parent.noMatch ? qsTr("No DNS Queries")
                      : vm.searchPending && vm.searchText !== "" ? qsTr("Searching…") : qsTr("No Matching Queries")
                Accessible.name: text
                color: Theme.colors.textSecondary
            }
            CaptionText {
                objectName: "emptyDetail"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: !parent.noMatch ? qsTr("Queries will appear when protection is active")
                      : vm.searchText === "" ? qsTr("No logged query passes this filter.")
                      : vm.searchPending ? qsTr("Searching the query log…")
                      // What was searched: every query the log keeps, the newest 200 as a stand-in until then.
                      : qsTr("No domain among %1 logged queries contains “%2”.")
                            .arg(page.count(Math.max(vm.searchedCount, 0))).arg(vm.searchText)
                textFormat: Text.PlainText
                color: Theme.colors.textTertiary
                wrapMode: Text.WordWrap
            }
            FerrowButton {
                objectName: "clearSearchAction"
                visible: parent.noMatch
                Layout.alignment: Qt.AlignHCenter
                buttonStyle: "secondary"
                text: vm && vm.searchText !== "" ? qsTr("Clear Search") : qsTr("Show All Queries")
                onClicked: if (vm) vm.clearSearch()
            }
            Item { Layout.fillHeight: true }
        }

        RowLayout {
            objectName: "countBar"
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            CaptionText {
                objectName: "countText"
                Layout.fillWidth: true
                // At the start edge, whatever the text's own direction.
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                // Of every query the log keeps, not only of the newest 200 read.
                text: !vm || vm.searchText === ""
                      ? qsTr("Showing %d of %d entries")
                            .replace("%d", page.count(vm ? vm.filteredCount : 0))
                            .replace("%d", page.count(vm ? Math.max(vm.entryCount, vm.loggedCount) : 0))
                      : vm.searchPending ? qsTr("Searching the query log…")
                      : vm.searchCapped ? qsTr("Newest %1 matches of %2 logged queries")
                                              .arg(page.count(vm.filteredCount)).arg(page.count(vm.searchedCount))
                      : qsTr("%1 found in %2 logged queries")
                            .arg(page.count(vm.filteredCount)).arg(page.count(vm.searchedCount))
            }
            Row {
                spacing: 4
                readonly property bool live: vm ? vm.isLive : true
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: parent.live ? sys.green : Qt.rgba(0.5, 0.5, 0.5, 0.5)
                }
                CaptionText {
                    text: parent.live ? qsTr("Live") : qsTr("Paused")
                    font.pixelSize: 10
                    color: parent.live ? sys.green : Theme.colors.textSecondary
                }
            }
        }
    }

    Dialog {
        id: clearDialog
        objectName: "clearDialog"
        // Opened from the keyboard, the keyboard goes back to the trash button.
        property bool fromKeyboard: false
        anchors.centerIn: parent
        modal: true
        // Each opening starts with no button chosen: Tab picks one.
        onOpened: contentItem.forceActiveFocus()
        onClosed: {
            if (fromKeyboard) clearRing.forceActiveFocus(Qt.TabFocusReason)
            fromKeyboard = false
        }
        title: qsTr("Clear all logs?")
        footer: DialogButtonBox {
            Button {
                text: qsTr("Clear Logs")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    if (vm) vm.clearLogs()
                    clearDialog.close()
                }
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    Rectangle {
        objectName: "toast"
        visible: page.toast ? page.toast.visible && page.toast.message.length > 0 : false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: toastRow.implicitWidth + 24
        height: toastRow.implicitHeight + 16
        radius: 8
        color: Theme.colors.controlBackground
        border.color: Qt.rgba(0, 0, 0, 0.1)
        Row {
            id: toastRow
            anchors.centerIn: parent
            spacing: 8
            Icon { name: "exclamationmark.triangle.fill"; size: 14; color: sys.orange }
            CaptionText {
                text: page.toast ? page.toast.message : ""
                textFormat: Text.PlainText
                color: Theme.colors.textPrimary
            }
        }
    }
}
