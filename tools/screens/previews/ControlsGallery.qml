import QtQuick
import Ferrow

// The shared controls in their states, for a person (and the tests) to look at.
Rectangle {
    id: gallery
    // For the connection banner and the tip: the shell of a preview.
    property QtObject shell: null
    objectName: "controlsGallery"
    implicitWidth: 900
    implicitHeight: 860
    color: Theme.colors.windowBackground

    component Caption: Text {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.captionSize
        color: Theme.colors.textSecondary
    }

    Column {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14
        Caption { anchors.left: parent.left; text: "Buttons: primary, secondary, destructive, text — normal, disabled, loading" }
        Row {
            anchors.left: parent.left
            spacing: 12
            FerrowButton { width: 150; buttonStyle: "primary"; text: "Continue" }
            FerrowButton { width: 150; buttonStyle: "secondary"; text: "Cancel" }
            FerrowButton { width: 150; buttonStyle: "destructive"; text: "Delete"; symbol: "trash" }
            FerrowButton { buttonStyle: "text"; text: "Forgot password?" }
        }
        Row {
            anchors.left: parent.left
            spacing: 12
            FerrowButton { width: 150; buttonStyle: "primary"; text: "Continue"; enabled: false }
            FerrowButton { width: 150; buttonStyle: "secondary"; text: "Cancel"; enabled: false }
            FerrowButton { width: 150; buttonStyle: "destructive"; text: "Delete"; enabled: false }
            FerrowButton { buttonStyle: "text"; text: "Forgot password?"; enabled: false }
        }
        Row {
            anchors.left: parent.left
            spacing: 12
            LoadingButton { width: 150; buttonStyle: "primary"; text: "Signing in"; isLoading: true }
            LoadingButton { width: 150; buttonStyle: "secondary"; text: "Saving"; isLoading: true }
        }
        Caption { anchors.left: parent.left; text: "Fields: normal, success, error with message, disabled, secure with reveal" }
        Row {
            anchors.left: parent.left
            spacing: 16
            FerrowTextField { width: 260; placeholder: "Email"; contentType: "emailAddress" }
            FerrowTextField { width: 260; text: "jane@example.com"; fieldState: "success" }
        }
        Row {
            anchors.left: parent.left
            spacing: 16
            FerrowTextField { width: 260; text: "jane@"; fieldState: "error"; errorMessage: "Enter a valid email address" }
            FerrowTextField { width: 260; text: "Disabled"; fieldState: "disabled" }
            FerrowTextField { width: 260; text: "secret"; secure: true; showToggle: true; contentType: "password" }
        }
        Caption { anchors.left: parent.left; text: "Connection banner and contextual tip" }
        ConnectionStateBanner { width: 600; connection: gallery.shell ? gallery.shell.connection : null }
        ContextualTipBanner {
            width: 600
            shell: gallery.shell
            screen: "blocklists"
            message: "Choose which categories to block. Changes apply to every app on this computer."
        }
        Caption { anchors.left: parent.left; text: "Level dots: 2 of 3, 5 of 5, no level, tile off" }
        Row {
            anchors.left: parent.left
            spacing: 32
            VerticalLevelIndicator { levelCount: 3; currentLevelIndex: 1; isEnabled: true; tileColor: Theme.red }
            VerticalLevelIndicator { levelCount: 5; currentLevelIndex: 4; isEnabled: true; tileColor: Theme.blue }
            VerticalLevelIndicator { levelCount: 2; currentLevelIndex: -1; isEnabled: true; tileColor: Theme.purple }
            VerticalLevelIndicator { levelCount: 3; currentLevelIndex: 2; isEnabled: false; tileColor: Theme.red }
        }
        Caption { anchors.left: parent.left; text: "Keyboard focus: button, outlined button, link, switch, row" }
        Row {
            anchors.left: parent.left
            spacing: 16
            FerrowButton { width: 150; buttonStyle: "primary"; text: "Continue"; FocusRing { takesFocus: false; shown: true } }
            FerrowButton { width: 150; buttonStyle: "secondary"; text: "Cancel"; FocusRing { takesFocus: false; shown: true } }
            FerrowButton {
                anchors.verticalCenter: parent.verticalCenter
                buttonStyle: "text"
                text: "Forgot password?"
                FocusRing { takesFocus: false; shown: true; radius: 4 }
            }
            PaneToggle {
                anchors.verticalCenter: parent.verticalCenter
                checked: true
                FocusRing { takesFocus: false; shown: true; radius: 10 }
            }
        }
        SettingsNavigationRow {
            width: 600
            icon: "wifi"
            title: "Exceptions"
            subtitle: "Services that blocking would break"
            FocusRing { takesFocus: false; shown: true }
        }
        Caption { anchors.left: parent.left; text: "Sub-page header" }
        SubViewHeader { width: 600; title: "Devices" }
        SubViewHeader { width: 600; title: "Saving…"; isBackDisabled: true }
    }
}
