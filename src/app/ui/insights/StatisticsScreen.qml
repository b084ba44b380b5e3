import QtQuick
import Ferrow

// The "Activity" destination: the statistics page over a view model of its
// own (made once the statistics database is open) and the application
// detail pages of the application's models.
StatisticsPage {
    id: screen
    // `shell` is given by the content view; expert mode follows its manager.
    expertMode: shell ? shell.expertMode : false
    detailFactory: InsightModels.appDetailFactory

    function connectModel() {
        if (!viewModel && InsightModels.available) viewModel = InsightModels.createStatsViewModel(screen)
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
