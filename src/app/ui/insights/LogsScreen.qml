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
    Connections {
        target: InsightModels
        function onAvailableChanged() { screen.connectModel() }
    }
}
