import QtQuick
import Ferrow

// The page area of both surfaces: one Loader for the selected page, built
// afresh when the language's refresh trigger changes (the page area's own
// moves of the selection fade the new page in), and the slot of the unlock
// pad above it: the pad slides in from the trailing edge while fading in
// and leaves the same way (0.25 s); the page under it fades out, keeps its
// state and takes no input. A page gets those of its inputs it declares
// (plain properties): shell, surface, viewContext, totalDomainCount,
// appState, blocklistManager, lockManager, accountService,
// expertModeManager, developerModeManager, onboardingManager.
Item {
    id: content
    property QtObject shell: null
    property QtObject surface: null
    property string viewContext: "window"
    readonly property string pageFile: surface ? surface.pageFile : "HomePage.qml"
    readonly property int refreshTrigger: shell ? shell.refreshTrigger : 0
    readonly property alias page: loader.item
    readonly property bool padWanted: shell ? shell.showUnlockSlideOver : false
    // 0: the pad off at the trailing edge (or gone), 1: in place over the page.
    property real padProgress: padWanted ? 1 : 0
    Behavior on padProgress {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    objectName: "contentView"
    clip: true

    function inputs() {
        return {
            "shell": content.shell,
            "surface": content.surface,
            "viewContext": content.viewContext,
            "appState": content.shell ? content.shell.appState : null,
            "blocklistManager": content.shell ? content.shell.blocklistManager : null,
            "lockManager": content.shell ? content.shell.parentalLockManager : null,
            "accountService": content.shell ? content.shell.accountService : null,
            "expertModeManager": content.shell ? content.shell.expertModeManager : null,
            "developerModeManager": content.shell ? content.shell.developerModeManager : null,
            "onboardingManager": content.shell ? content.shell.onboardingManager : null
        }
    }

    // The scroll views of `item` and below, outermost first, in the order met.
    function scrollViews(item, found) {
        if (!item) return found
        if (item.contentY !== undefined && item.contentHeight !== undefined && item.flicking !== undefined) found.push(item)
        for (let i = 0; i < item.children.length; ++i) scrollViews(item.children[i], found)
        return found
    }
    // Where the page's scroll views stood before a rebuild for the language.
    property var keptScroll: []
    function restoreScroll() {
        const views = scrollViews(loader.item, [])
        const kept = keptScroll
        keptScroll = []
        for (let i = 0; i < Math.min(views.length, kept.length); ++i) {
            if (views[i].objectName === kept[i].name) views[i].contentY = kept[i].y
        }
    }

    // `keepScroll`: the same page built again (a language change) stays where it was scrolled.
    function reload(keepScroll) {
        keptScroll = keepScroll ? scrollViews(loader.item, []).map(v => ({ "name": v.objectName, "y": v.contentY })) : []
        const fade = content.surface && !Theme.reduceMotion ? content.surface.selectionAnimation : 0
        pageFade.stop()
        loader.opacity = 1
        loader.source = ""
        loader.source = content.pageFile
        if (fade > 0) {
            pageFade.duration = fade
            pageFade.restart()
        }
    }
    NumberAnimation {
        id: pageFade
        target: loader
        property: "opacity"
        from: 0
        to: 1
        easing.type: Easing.InOutQuad
    }

    // Pages built so far: one per selection or language change.
    property int pagesBuilt: 0
    // Inputs given at creation change before it completes: the first page
    // is built once, on completion.
    property bool completed: false
    onPageFileChanged: if (completed) reload()
    onRefreshTriggerChanged: if (completed) reload(true)
    Component.onCompleted: {
        completed = true
        reload()
    }

    Item {
        id: pageArea
        objectName: "pageArea"
        anchors.fill: parent
        opacity: 1 - content.padProgress
        visible: opacity > 0
        enabled: !content.padWanted

        Loader {
            id: loader
            anchors.fill: parent
            onLoaded: {
                content.pagesBuilt += 1
                const values = content.inputs()
                for (const key in values) {
                    if (item[key] !== undefined) item[key] = values[key]
                }
                // A page asks for another page (the home page's links); the
                // blocklists page's exceptions entry is a request for the
                // settings sub-page, then the settings page.
                if (item.navigate !== undefined) {
                    item.navigate.connect(function(destination) {
                        if (!content.surface) return
                        if (destination !== "exceptions") {
                            content.surface.select(destination)
                            return
                        }
                        if (!content.shell) return
                        content.shell.settingsNavigation.pendingSettingsDestination = "exceptions"
                        content.surface.select("settings")
                    })
                }
                if (item.totalDomainCount !== undefined) {
                    item.totalDomainCount = Qt.binding(() => content.surface ? content.surface.totalDomainCount : 0)
                }
                // Once the new page has laid itself out.
                if (content.keptScroll.length > 0) Qt.callLater(content.restoreScroll)
            }
        }
    }

    Loader {
        id: unlockPad
        objectName: "unlockPadSlot"
        y: 0
        width: parent.width
        height: parent.height
        // Towards the trailing edge: the right, the left in right-to-left languages.
        x: (1 - content.padProgress) * width * (Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1)
        opacity: content.padProgress
        active: content.padWanted || content.padProgress > 0
        source: "UnlockSlideOver.qml"
        // A fresh pad each time; back and a right PIN close it.
        onLoaded: {
            item.pad = ProtectionModels.unlockPad(item)
            const close = () => { if (content.shell) content.shell.showUnlockSlideOver = false }
            item.back.connect(close)
            item.success.connect(close)
            item.focusField()
        }
    }
}
