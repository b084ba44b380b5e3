import QtQuick
import Ferrow

// The content of the main window (`popover` false) and of the popover:
// header, update banner, the sidebar beside the page area, the update
// status bar, and the tour's overlay while the tour runs.
Rectangle {
    id: root
    // Right-to-left languages mirror the whole layout.
    LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true
    property QtObject shell: null
    property QtObject surface: null
    readonly property bool popover: surface ? surface.viewContext === "popover" : false

    objectName: popover ? "menuBarPopover" : "mainWindowView"
    implicitWidth: popover ? 480 : 900
    implicitHeight: popover ? 780 : 650
    color: Theme.colors.windowBackground
    // Hidden or minimised: the content stands still (its animations run only while visible).
    readonly property bool live: !surface || surface.animationsRunning
    FocusScroller {}

    Item {
        id: body
        anchors.fill: parent
        visible: root.live

        Column {
            id: top
            // Over the sidebar and the page: notes that hang under the status bar.
            z: 1
            width: root.width
            SurfaceHeader {
                width: root.width
                shell: root.shell
                surface: root.surface
                popover: root.popover
            }
            UpdateBanner {
                width: root.width
                updateAvailable: root.shell ? root.shell.updateAvailable : false
                delegate: root.shell ? root.shell.appUpdateDelegate : null
                onInstallRequested: if (root.shell) root.shell.checkForUpdates()
            }
            Rectangle { width: root.width; height: 1; color: Theme.colors.separator }
        }
        Item {
            anchors.top: top.bottom
            anchors.bottom: bottom.top
            width: root.width
            SidebarView {
                id: sidebar
                objectName: "sidebar"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: implicitWidth
                compact: root.popover
                shell: root.shell
                surface: root.surface
            }
            Rectangle {
                id: divider
                anchors.left: sidebar.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 1
                color: Theme.colors.separator
            }
            FerrowContentView {
                anchors.left: divider.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                shell: root.shell
                surface: root.surface
                viewContext: root.popover ? "popover" : "window"
            }
        }
        Column {
            id: bottom
            anchors.bottom: parent.bottom
            width: root.width
            Rectangle { width: root.width; height: 1; color: Theme.colors.separator }
            UpdateStatusBar {
                width: root.width
                blocklistService: root.shell ? root.shell.blocklistUpdateService : null
                appUpdates: root.shell ? root.shell.appUpdateDelegate : null
                languageRevision: root.shell ? root.shell.refreshTrigger : 0
            }
        }
        Loader {
            anchors.fill: parent
            // Over everything, the header too.
            z: 2
            active: root.shell ? root.shell.tourActive : false
            sourceComponent: SpotlightOverlayView {
                onboarding: root.shell ? root.shell.onboardingManager : null
                spotlightAnchors: root.SpotlightAnchorReporter.registry ? root.SpotlightAnchorReporter.registry.anchors : []
                spotlightPadding: 8
                spotlightCornerRadius: 12
            }
        }
    }
}
