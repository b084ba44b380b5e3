import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The statistics page: count cards, application activity, the hourly and
// (expert) daily charts, blocked categories, (expert) top blocked domains
// and a refresh footer, over a StatsViewModel. Pressing an application
// shows its detail page on top.
Rectangle {
    id: page
    objectName: "statisticsPage"
    property var viewModel: null
    // Decides whether the page's tip shows.
    property QtObject shell: null
    property bool expertMode: false
    // Makes the detail model of a signing identifier (AppDetailModelFactory).
    property var detailFactory: null
    property string selectedAppSigningId: ""
    property var detailModel: null

    implicitWidth: 640
    implicitHeight: 900
    color: Theme.colors.windowBackground

    readonly property var vm: viewModel
    readonly property color allowedColor: Qt.rgba(sys.blue.r, sys.blue.g, sys.blue.b, 0.6)
    readonly property color blockedColor: Qt.rgba(Theme.colors.ferrowBlocked.r, Theme.colors.ferrowBlocked.g,
                                                  Theme.colors.ferrowBlocked.b, 0.8)
    SystemColors { id: sys }

    // The model shown; one given later (or replaced) appears then.
    property var shownModel: null
    function attachModel() {
        if (shownModel === viewModel) return
        if (shownModel) shownModel.onDisappear()
        shownModel = viewModel
        if (shownModel) shownModel.onAppear()
    }
    onViewModelChanged: attachModel()
    Component.onCompleted: attachModel()
    Component.onDestruction: if (shownModel) shownModel.onDisappear()

    function openApp(signingId) {
        if (!detailFactory) return
        detailModel = detailFactory.create(signingId)
        selectedAppSigningId = signingId
        if (detailModel) detailModel.loadData()
    }
    // The detail page's model goes once the page has slid out.
    function closeApp() {
        selectedAppSigningId = ""
    }
    // 0: the statistics shown, 1: the detail page; eased both ways.
    property real detailProgress: selectedAppSigningId.length > 0 ? 1 : 0
    Behavior on detailProgress {
        NumberAnimation { duration: Theme.reduceMotion ? 0 : 250; easing.type: Easing.InOutQuad }
    }
    function relative(seconds) {
        if (seconds < 60) return NumberText.format(qsTr("%lld s"), [seconds])
        if (seconds < 3600) return NumberText.format(qsTr("%lld min"), [Math.floor(seconds / 60)])
        return NumberText.format(qsTr("%lld h"), [Math.floor(seconds / 3600)])
    }

    component SectionTitle: CaptionText {
        font.weight: Font.Medium
    }
    component EmptyBox: Rectangle {
        property string symbol
        property string text
        Layout.fillWidth: true
        radius: 12
        color: Theme.colors.cardBackground
        Column {
            anchors.centerIn: parent
            spacing: 8
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: parent.parent.symbol
                size: 24
                color: Theme.colors.textSecondary
            }
            CaptionText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: parent.parent.text
            }
        }
    }
    component Divider: Rectangle {
        property real inset: 0
        Layout.fillWidth: true
        Layout.leftMargin: inset
        implicitHeight: 1
        color: Theme.colors.separator
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        opacity: 1 - page.detailProgress
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 16

            ContextualTipBanner {
                objectName: "section-tip"
                Layout.fillWidth: true
                shell: page.shell
                screen: "statistics"
                message: qsTr("View detailed blocking analytics, including per-category breakdowns.")
            }

            RowLayout {
                objectName: "section-cards"
                Layout.fillWidth: true
                spacing: 8
                CompactStatCard {
                    objectName: "todayCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "magnifyingglass"
                    value: vm ? vm.todayTotalText : NumberText.count(0)
                    label: qsTr("Today")
                    iconColor: sys.blue
                }
                CompactStatCard {
                    objectName: "blockedCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "shield.fill"
                    value: vm ? vm.todayBlockedText : NumberText.count(0)
                    label: qsTr("%@ blocked").replace("%@", vm ? vm.blockedShareText : NumberText.format(qsTr("%.0f%%"), [0]))
                    iconColor: Theme.colors.ferrowSage
                }
                CompactStatCard {
                    objectName: "allTimeCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "clock.fill"
                    value: vm ? vm.allTimeTotalText : NumberText.count(0)
                    label: qsTr("All Time")
                    iconColor: sys.purple
                }
            }

            ColumnLayout {
                objectName: "section-apps"
                Layout.fillWidth: true
                spacing: 8
                SectionTitle { text: qsTr("App Activity") }
                EmptyBox {
                    visible: !vm || vm.appActivity.length === 0
                    Layout.preferredHeight: 100
                    symbol: "app.dashed"
                    text: qsTr("No app activity recorded yet")
                }
                // Rows of one height: the list's height follows the count, not
                // the delegates built so far (which would loop the layout).
                AppActivityRow { id: rowProbe; visible: false; displayName: "X" }
                Rectangle {
                    visible: vm && vm.appActivity.length > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(410, appList.count * (rowProbe.implicitHeight + 1) - 1)
                    radius: 12
                    color: Theme.colors.cardBackground
                    clip: true
                    ListView {
                        id: appList
                        objectName: "appList"
                        anchors.fill: parent
                        model: vm ? vm.appActivity : []
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        delegate: Item {
                            required property var modelData
                            required property int index
                            width: appList.width
                            height: rowProbe.implicitHeight + 1
                            AppActivityRow {
                                width: parent.width
                                height: rowProbe.implicitHeight
                                displayName: modelData.displayName
                                icon: modelData.icon
                                symbol: modelData.symbol
                                bytesReceived: modelData.bytesReceived
                                totalConnections: modelData.totalConnections
                                connectionsText: modelData.connectionsText
                                blockedConnections: modelData.blockedConnections
                                TapHandler { onTapped: page.openApp(modelData.signingId) }
                                FocusRing { onActivated: page.openApp(modelData.signingId) }
                            }
                            Rectangle {
                                visible: index < appList.count - 1
                                anchors.bottom: parent.bottom
                                anchors.left: parent.left
                                anchors.leftMargin: 50
                                width: parent.width - 50
                                height: 1
                                color: Theme.colors.separator
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "section-hourly"
                Layout.fillWidth: true
                spacing: 8
                // The title at the leading edge, the chart's legend at the
                // trailing one, or under the title where the two do not fit
                // side by side. Placed by anchors: a layout missed the legend
                // shown once the figures came and left both at its start.
                Item {
                    id: hourlyHeader
                    Layout.fillWidth: true
                    readonly property bool legendShown: !!vm && vm.hourlyBars.length > 0
                    readonly property bool sideBySide: !legendShown
                        || hourlyTitle.implicitWidth + 16 + hourlyLegend.implicitWidth <= width
                    implicitHeight: !legendShown ? hourlyTitle.height
                                    : sideBySide ? Math.max(hourlyTitle.height, hourlyLegend.height)
                                    : hourlyTitle.height + 4 + hourlyLegend.height
                    SectionTitle {
                        id: hourlyTitle
                        objectName: "hourlyTitle"
                        anchors.left: parent.left
                        width: Math.min(implicitWidth, parent.width)
                        wrapMode: Text.Wrap
                        text: qsTr("Last 24 Hours")
                    }
                    Row {
                        id: hourlyLegend
                        objectName: "hourlyLegend"
                        visible: hourlyHeader.legendShown
                        anchors.right: parent.right
                        y: hourlyHeader.sideBySide ? Math.max(0, (hourlyTitle.height - height) / 2) : hourlyTitle.height + 4
                        spacing: 12
                        LegendDot { dotColor: page.allowedColor; label: qsTr("Allowed") }
                        LegendDot { dotColor: page.blockedColor; label: qsTr("Blocked") }
                    }
                }
                EmptyBox {
                    visible: !vm || vm.hourlyBars.length === 0
                    Layout.preferredHeight: 140
                    symbol: "chart.bar"
                    text: qsTr("No data yet")
                }
                Rectangle {
                    visible: vm && vm.hourlyBars.length > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 140 + 24
                    radius: 12
                    color: Theme.colors.cardBackground
                    StackedBarChart {
                        objectName: "hourlyChart"
                        anchors.fill: parent
                        anchors.margins: 12
                        timeAxis: true
                        mirrored: LayoutMirroring.enabled
                        slotCount: 25
                        labelEvery: 4
                        axisStart: vm ? vm.hourlyAxisStart : new Date()
                        bars: vm ? vm.hourlyBars : []
                        allowedColor: page.allowedColor
                        blockedColor: page.blockedColor
                        gridColor: Qt.rgba(0.5, 0.5, 0.5, 0.3)
                        labelColor: Theme.colors.textSecondary
                        fontFamily: Theme.fontFamily
                    }
                }
            }

            Loader {
                active: page.expertMode
                visible: active
                Layout.fillWidth: true
                sourceComponent: ColumnLayout {
                    objectName: "section-daily"
                    spacing: 8
                    SectionTitle { text: qsTr("Last 7 Days") }
                    EmptyBox {
                        visible: !vm || vm.dailyBars.length === 0
                        Layout.preferredHeight: 120
                        symbol: "chart.bar"
                        text: qsTr("No data yet")
                    }
                    Rectangle {
                        visible: vm && vm.dailyBars.length > 0
                        Layout.fillWidth: true
                        Layout.preferredHeight: 120 + 24
                        radius: 12
                        color: Theme.colors.cardBackground
                        StackedBarChart {
                            objectName: "dailyChart"
                            anchors.fill: parent
                            anchors.margins: 12
                            mirrored: LayoutMirroring.enabled
                            bars: vm ? vm.dailyBars : []
                            allowedColor: page.allowedColor
                            blockedColor: page.blockedColor
                            gridColor: Qt.rgba(0.5, 0.5, 0.5, 0.3)
                            labelColor: Theme.colors.textSecondary
                            fontFamily: Theme.fontFamily
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "section-categories"
                Layout.fillWidth: true
                spacing: 8
                SectionTitle { text: qsTr("What Was Blocked") }
                EmptyBox {
                    visible: !vm || vm.categoryBreakdown.length === 0
                    Layout.preferredHeight: 100
                    symbol: "chart.pie"
                    text: qsTr("No blocked queries yet")
                }
                Rectangle {
                    visible: vm && vm.categoryBreakdown.length > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: categoryColumn.implicitHeight + 24
                    radius: 12
                    color: Theme.colors.cardBackground
                    ColumnLayout {
                        id: categoryColumn
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 0
                        Repeater {
                            model: vm ? vm.categoryBreakdown : []
                            delegate: ColumnLayout {
                                required property var modelData
                                required property int index
                                Layout.fillWidth: true
                                spacing: 0
                                DisplayCategoryProgressRow {
                                    Layout.fillWidth: true
                                    key: modelData.key
                                    title: modelData.title
                                    icon: modelData.icon
                                    count: modelData.count
                                    fraction: modelData.fraction
                                    percentText: modelData.percentText
                                }
                                Divider { visible: index < vm.categoryBreakdown.length - 1; inset: 36 }
                            }
                        }
                    }
                }
            }

            Loader {
                active: page.expertMode
                visible: active
                Layout.fillWidth: true
                sourceComponent: ColumnLayout {
                    objectName: "section-domains"
                    spacing: 8
                    SectionTitle { text: qsTr("Top Blocked Domains") }
                    EmptyBox {
                        visible: !vm || vm.topBlockedDomains.length === 0
                        Layout.preferredHeight: 100
                        symbol: "shield.slash"
                        text: qsTr("No blocked domains yet")
                    }
                    Rectangle {
                        visible: vm && vm.topBlockedDomains.length > 0
                        Layout.fillWidth: true
                        Layout.preferredHeight: domainColumn.implicitHeight + 24
                        radius: 12
                        color: Theme.colors.cardBackground
                        ColumnLayout {
                            id: domainColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 0
                            Repeater {
                                model: vm ? vm.topBlockedDomains.slice(0, 10) : []
                                delegate: ColumnLayout {
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    spacing: 0
                                    BlockedDomainRow {
                                        Layout.fillWidth: true
                                        rank: index + 1
                                        domain: modelData.domain
                                        count: modelData.count
                                    }
                                    Divider {
                                        visible: index < Math.min(10, vm.topBlockedDomains.length) - 1
                                        inset: 36
                                    }
                                }
                            }
                        }
                    }
                }
            }

            RowLayout {
                objectName: "section-footer"
                Layout.fillWidth: true
                Layout.topMargin: 4
                CaptionText {
                    objectName: "updatedText"
                    visible: vm && vm.secondsSinceRefresh >= 0
                    text: vm ? qsTr("Updated %@ ago").replace("%@", page.relative(vm.secondsSinceRefresh)) : ""
                    font.pixelSize: 10
                    color: Theme.colors.textTertiary
                }
                Item { Layout.fillWidth: true }
                // The auto-refresh interval.
                Row {
                    objectName: "intervalPicker"
                    spacing: 0
                    Repeater {
                        model: [{ label: "1s", seconds: 1 }, { label: "2s", seconds: 2 }, { label: "5s", seconds: 5 },
                                { label: "10s", seconds: 10 }, { label: "1m", seconds: 60 }]
                        delegate: Rectangle {
                            required property var modelData
                            readonly property bool selected: (vm ? vm.refreshInterval : 5) === modelData.seconds
                            objectName: "interval-" + modelData.label
                            width: Math.max(28, chipText.implicitWidth + 8)
                            height: 20
                            radius: 4
                            color: selected ? Theme.colors.ferrowSage : Theme.colors.controlBackground
                            border.color: Theme.colors.separator
                            CaptionText {
                                id: chipText
                                anchors.centerIn: parent
                                // In the language's digits and units, as the footer's "Updated" line.
                                text: modelData.seconds < 60 ? NumberText.format(qsTr("%lld s"), [modelData.seconds])
                                                             : NumberText.format(qsTr("%lld min"), [modelData.seconds / 60])
                                font.pixelSize: 10
                                color: parent.selected ? Theme.onFill(Theme.colors.ferrowSage) : Theme.colors.textPrimary
                            }
                            TapHandler { onTapped: if (vm) vm.refreshInterval = modelData.seconds }
                            FocusRing { radius: 4; onActivated: if (vm) vm.refreshInterval = modelData.seconds }
                        }
                    }
                }
                Item {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    opacity: vm && vm.isLoading ? 0.5 : 1
                    Icon {
                        anchors.centerIn: parent
                        name: vm && vm.isLoading ? "arrow.trianglehead.2.clockwise" : "arrow.clockwise"
                        size: 14
                        color: Theme.colors.textSecondary
                    }
                    TapHandler {
                        enabled: vm && !vm.isLoading
                        onTapped: vm.refresh()
                    }
                    FocusRing {
                        radius: 4
                        enabled: vm && !vm.isLoading
                        onActivated: vm.refresh()
                    }
                }
            }
        }
    }

    // In from the trailing edge while fading in, out the same way.
    Loader {
        objectName: "detailLayer"
        x: (1 - page.detailProgress) * page.width
        width: page.width
        height: page.height
        opacity: page.detailProgress
        active: page.detailProgress > 0
        onActiveChanged: if (!active) page.detailModel = null
        sourceComponent: AppDetailPage {
            model: page.detailModel
            onBack: page.closeApp()
        }
    }
}
