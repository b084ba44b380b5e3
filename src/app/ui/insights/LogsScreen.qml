import QtQuick
import Ferrow

// The "Logs" destination: the live query log over a view model and a toast
// of its own (the window and the popover may both show it).
LogsPage {
    id: screen
    // Given by the content view.
    property QtObject lockManager: null

    parentalLock: lockManager ? lockManager : ProtectionModels.parentalLockManager

    function connectModel() {
        if (viewModel || !InsightModels.available) return
        toast = InsightModels.createToast(screen)
        viewModel = InsightModels.createQueryLogsViewModel(screen)
    }
    Component.onCompleted: connectModel()
    // Closed to this user: says why and how to open it, over the page.
    StatisticsMembershipNotice {
        anchors.fill: parent
        z: 100
        visible: InsightModels.needsMembership
        group: InsightModels.membershipGroup
        userName: InsightModels.userName
    }
    Connections {
        target: InsightModels
        function onAvailableChanged() { screen.connectModel() }
    }
}
