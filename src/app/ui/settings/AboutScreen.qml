import QtQuick
import Ferrow

// The About page: icon, version and build, description, the web site and
// legal links, the acknowledgements, and the uninstall button (inert and
// dimmed while the settings lock is closed).
Rectangle {
    id: page
    property QtObject shell: null
    property string viewContext: "window"
    readonly property QtObject about: shell ? shell.about : null

    objectName: "aboutScreen"
    color: Theme.colors.windowBackground
    Component.onCompleted: if (about) about.reset()

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        Column {
            id: column
            y: 20
            width: flick.width
            spacing: 24
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    readonly property int side: Math.min(page.viewContext === "popover" ? 140 : 220, page.width - 32)
                    width: side
                    height: side
                    source: "images/AppIcon.svg"
                    sourceSize: Qt.size(side * 2, side * 2)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
                CaptionText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    objectName: "versionLine"
                    text: page.about ? page.about.versionLine : ""
                    color: Theme.colors.textTertiary
                }
            }
            BodyText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(280, page.width - 32)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Lightweight protection designed to help keep your family safer online. No tech skills needed.")
                color: Theme.colors.textSecondary
            }
            FerrowButton {
                anchors.horizontalCenter: parent.horizontalCenter
                buttonStyle: "secondary"
                symbol: "globe"
                text: qsTr("Website")
                onClicked: if (page.about) page.about.openWebsite()
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                CaptionText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Legal")
                    font.weight: Font.Medium
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    FerrowButton {
                        buttonStyle: "secondary"
                        symbol: "doc.text"
                        text: qsTr("Terms of Service")
                        onClicked: if (page.about) page.about.openTerms()
                    }
                    FerrowButton {
                        buttonStyle: "secondary"
                        symbol: "lock.shield"
                        text: qsTr("Privacy Policy")
                        onClicked: if (page.about) page.about.openPrivacy()
                    }
                }
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                CaptionText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Open Source")
                    font.weight: Font.Medium
                }
                FerrowButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    buttonStyle: "secondary"
                    symbol: "heart.text.square"
                    text: qsTr("Acknowledgments")
                    onClicked: if (page.about) page.about.showingAcknowledgements = true
                }
            }
            Column {
                width: parent.width
                spacing: 8
                Rectangle {
                    x: 40
                    width: parent.width - 80
                    height: 1
                    color: Theme.colors.separator
                }
                FerrowButton {
                    objectName: "uninstallButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    buttonStyle: "destructive"
                    symbol: "trash"
                    text: qsTr("Uninstall Ferrow...")
                    enabled: page.about ? page.about.uninstallEnabled : false
                    opacity: page.about ? page.about.uninstallOpacity : 1.0
                    onClicked: if (page.about) page.about.requestUninstall()
                }
            }
        }
    }

    // Sheets and the failure alert.
    Rectangle {
        anchors.fill: parent
        visible: page.about ? (page.about.showingAcknowledgements || page.about.showingUninstallSheet
                               || page.about.showingError) : false
        color: Qt.rgba(0, 0, 0, 0.3)
        TapHandler {}
    }
    AcknowledgementsSheet {
        anchors.centerIn: parent
        width: Math.min(480, page.width - 24)
        height: Math.min(520, page.height - 24)
        visible: page.about ? page.about.showingAcknowledgements : false
        about: page.about
        onDone: page.about.showingAcknowledgements = false
    }
    UninstallConfirmationSheet {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, page.width - 24)
        shown: page.about ? page.about.showingUninstallSheet : false
        uninstallService: page.shell ? page.shell.uninstallService : null
        selectedRetention: page.about ? page.about.selectedRetention : 1
        onRetentionChosen: (level) => page.about.selectedRetention = level
        onConfirmed: page.about.performUninstall()
        onCancelled: page.about.showingUninstallSheet = false
    }
    Rectangle {
        objectName: "uninstallFailedAlert"
        anchors.centerIn: parent
        visible: page.about ? page.about.showingError : false
        width: Math.min(320, page.width - 24)
        height: alertColumn.implicitHeight + 32
        radius: 12
        color: Theme.colors.windowBackground
        border.color: Theme.colors.separator
        Column {
            id: alertColumn
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 12
            HeadlineText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Uninstall Failed")
            }
            BodyText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: page.about ? page.about.errorMessage : ""
                color: Theme.colors.textSecondary
            }
            FerrowButton {
                width: parent.width
                text: qsTr("OK")
                onClicked: page.about.showingError = false
            }
        }
    }
}
