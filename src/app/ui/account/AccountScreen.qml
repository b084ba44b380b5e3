import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The "Account" page. `screen` (AccountScreenModel) chooses the root
// content and keeps the stack of sub-pages; `sections`
// (AccountSectionsModel) holds the page's own actions. The root content
// stays in place, hidden, while a sub-page is shown over it, so its scroll
// position survives the visit.
Rectangle {
    id: page
    objectName: "accountScreen"
    property QtObject shell: null
    property QtObject surface: null
    property string viewContext: "window"
    property QtObject accountService: null
    property QtObject lockManager: null
    property QtObject screen: shell && shell.accountScreen ? shell.accountScreen : null
    property QtObject sections: shell && shell.accountSections ? shell.accountSections : null
    property QtObject connection: shell && shell.connection ? shell.connection : null
    property QtObject urlOpener: shell && shell.urlOpener ? shell.urlOpener : null
    // The configured web site, as the shell's About model holds it.
    property string websiteUrl: shell && shell.about ? shell.about.websiteUrl.toString() : ""

    readonly property int depth: screen ? screen.depth : 0
    readonly property string rootContent: screen ? screen.rootContent : "signedOut"

    implicitWidth: 640
    implicitHeight: 820
    color: Theme.colors.windowBackground

    // The content view hands a page its inputs after creating it, so the
    // model may arrive after completion: the page comes on screen for each
    // model it gets, and the sub-page shown follows the model's stack then.
    property QtObject appearedFor: null
    property bool leaving: false
    function comeOnScreen() {
        if (appearedFor === screen) return
        if (appearedFor) appearedFor.disappear()
        appearedFor = screen
        if (screen) screen.appear()
        subPage.refresh()
    }
    onScreenChanged: comeOnScreen()
    Component.onCompleted: comeOnScreen()
    // The next page built over the model starts at its root.
    Component.onDestruction: {
        leaving = true
        if (appearedFor) appearedFor.disappear()
    }

    function pageFile(kind) {
        switch (kind) {
        case "login": return "SignInPage.qml"
        case "register": return "RegistrationPage.qml"
        case "forgotPassword": return "ForgotPasswordPage.qml"
        case "resetPassword": return "ResetPasswordPage.qml"
        case "verifyEmail": return "VerifyEmailPage.qml"
        case "renameDevice": return "RenameDevicePage.qml"
        case "deviceManagement": return "DeviceManagementPage.qml"
        case "removeDevice": return "RemoveDevicePage.qml"
        case "passkeyManagement": return "PasskeyManagementPage.qml"
        case "renamePasskey": return "RenamePasskeyPage.qml"
        case "passkeySetupPrompt": return "PasskeySetupPromptPage.qml"
        case "parentalControls": return "ParentalControlPage.qml"
        case "setupPIN": return "PinSetupPage.qml"
        case "changePIN": return "PinChangePage.qml"
        case "disablePIN": return "PinRemovalPage.qml"
        }
        return "AccountPendingPage.qml"
    }
    function pendingTitle(kind) {
        switch (kind) {
        case "deviceManagement": return qsTr("Manage Devices")
        case "removeDevice": return qsTr("Remove Device")
        case "passkeySetupPrompt": return qsTr("Set Up Passkey")
        case "passkeyManagement": return qsTr("Passkeys")
        case "renamePasskey": return qsTr("Rename Passkey")
        }
        return ""
    }

    PageScroll {
        id: root
        objectName: "rootContent"
        anchors.fill: parent
        opacity: page.depth === 0 ? 1 : 0
        visible: opacity > 0
        enabled: page.depth === 0
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 250; easing.type: Easing.InOutQuad } }
        Loader {
            id: rootLoader
            x: (root.availableWidth - width) / 2
            y: 16
            width: Math.min(560, root.availableWidth - 32)
            // The signed-in column fills the page, so deletion sits at its foot
            // (the page's height, which the scroll area fills, not the scroll area's own).
            height: page.rootContent === "signedIn" ? Math.max(implicitHeight, page.height - 32) : implicitHeight
            source: page.rootContent === "signedIn" ? "AccountSignedInContent.qml"
                  : page.rootContent === "reconnecting" ? "AccountReconnectingCard.qml" : "AccountSignedOutContent.qml"
            onLoaded: {
                item.screen = Qt.binding(() => page.screen)
                item.sections = Qt.binding(() => page.sections)
                if (item.connection !== undefined) item.connection = Qt.binding(() => page.connection)
                if (item.pinSet !== undefined) item.pinSet = Qt.binding(() => page.shell ? page.shell.lockEnabled : false)
            }
        }
    }

    Loader {
        id: subPage
        objectName: "subPage"
        anchors.fill: parent
        property int shownEntry: 0
        function refresh() {
            if (page.leaving) return
            const entry = page.screen ? page.screen.topEntry : 0
            if (entry === shownEntry) return
            shownEntry = entry
            source = ""
            if (entry !== 0) source = page.pageFile(page.screen.topKind)
        }
        // The parental pages speak in signals; each goes to the router for
        // the entry the page was loaded for.
        function wireParental(item, kind, entry) {
            const call = (callback) => () => page.screen.route(entry, callback)
            item.back.connect(call("onBack"))
            if (kind !== "parentalControls") return
            item.setupPin.connect(call("onSetupPIN"))
            item.changePin.connect(call("onChangePIN"))
            item.disablePin.connect(call("onDisablePIN"))
        }
        // The first field of a page that takes typing from the keyboard, if it has one.
        function firstInput(item) {
            if (!item.visible || !item.enabled) return null
            if (item.cursorPosition !== undefined && item.activeFocusOnTab) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = firstInput(item.children[i])
                if (found) return found
            }
            return null
        }
        // The page takes the keyboard, in its first field when it has one.
        function focusPage(item) {
            item.forceActiveFocus()
            const field = firstInput(item)
            if (field) field.forceActiveFocus(Qt.TabFocusReason)
        }
        onLoaded: {
            if (item.entry === undefined) {
                if (item.actions !== undefined) item.actions = page.screen.form
                else item.form = page.screen.form
                wireParental(item, page.screen.topKind, shownEntry)
                focusPage(item)
                return
            }
            item.screen = page.screen
            item.entry = shownEntry
            item.form = page.screen.form
            if (item.kind !== undefined) {
                item.kind = page.screen.topKind
                item.title = page.pendingTitle(page.screen.topKind)
            }
            if (item.urlOpener !== undefined) item.urlOpener = page.urlOpener
            if (item.websiteUrl !== undefined) item.websiteUrl = page.websiteUrl
            focusPage(item)
        }
        Connections {
            target: page.screen
            function onStackChanged() { subPage.refresh() }
        }
        Component.onCompleted: refresh()
    }
}
