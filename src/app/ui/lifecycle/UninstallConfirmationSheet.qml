import QtQuick
import QtQuick.Controls
import Ferrow

// The uninstall confirmation: what to keep (one row per retention level,
// "Keep Settings" badged "Recommended"), Cancel (Escape) and Uninstall
// (Return). While the service uninstalls, its step's text under a spinner,
// both buttons disabled and no way to dismiss. The sheet only reads the
// service; the presenter starts the uninstall on `confirmed`.
Popup {
    id: sheet
    property bool shown: false
    property int selectedRetention: 1
    property QtObject uninstallService: null
    readonly property bool busy: uninstallService ? uninstallService.isUninstalling : false
    signal confirmed()
    signal cancelled()
    signal retentionChosen(int level)

    // Titles and details are shown as they are, in every language.
    readonly property var levels: [
        { level: 0, title: "Complete Removal", detail: "Remove all data, settings, and stored credentials" },
        { level: 1, title: "Keep Settings", detail: "Keep configuration for quick reinstall" },
        { level: 2, title: "Keep All Data", detail: "Keep blocklist, stats, and settings" }
    ]

    objectName: "uninstallConfirmationSheet"
    modal: true
    focus: true
    implicitWidth: 400
    implicitHeight: 420
    padding: 16
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    onShownChanged: shown ? open() : close()
    onClosed: if (shown) cancelled()
    background: Rectangle {
        radius: 12
        color: Theme.colors.windowBackground
        border.color: Theme.colors.separator
    }

    contentItem: Item {
        focus: true
        Keys.onReturnPressed: if (!sheet.busy) sheet.confirmed()
        Keys.onEnterPressed: if (!sheet.busy) sheet.confirmed()

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            spacing: 20
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "exclamationmark.triangle.fill"
                size: 48
                color: "#ffcc00"
            }
            HeadlineText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Uninstall Ferrow?")
                font.pixelSize: 17
            }
            BodyText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("This will disable DNS filtering and remove the DNS proxy and content filter services.")
                color: Theme.colors.textSecondary
            }
            Rectangle {
                objectName: "retentionOptions"
                visible: !sheet.busy
                width: parent.width
                height: options.implicitHeight + 24
                radius: 8
                color: Theme.colors.controlBackground
                Column {
                    id: options
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    HeadlineText {
                        anchors.left: parent.left
                        bottomPadding: 4
                        text: qsTr("What would you like to keep?")
                    }
                    Repeater {
                        model: sheet.levels
                        delegate: Item {
                            id: row
                            required property var modelData
                            readonly property bool selected: sheet.selectedRetention === modelData.level
                            objectName: "retentionRow" + modelData.level
                            width: options.width
                            height: rowContent.implicitHeight + 12
                            Row {
                                id: rowContent
                                y: 6
                                spacing: 8
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: row.selected ? "checkmark.circle.fill" : "circle"
                                    color: row.selected ? Theme.blue : Theme.colors.textSecondary
                                }
                                Column {
                                    spacing: 2
                                    Row {
                                        anchors.left: parent.left
                                        spacing: 6
                                        BodyText {
                                            text: row.modelData.title
                                            font.weight: Font.Medium
                                        }
                                        Rectangle {
                                            visible: row.modelData.level === 1
                                            width: badge.implicitWidth + 12
                                            height: badge.implicitHeight + 4
                                            radius: 4
                                            color: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.2)
                                            CaptionText {
                                                id: badge
                                                anchors.centerIn: parent
                                                text: qsTr("Recommended")
                                                color: Theme.blue
                                            }
                                        }
                                    }
                                    CaptionText {
                                        anchors.left: parent.left
                                        text: row.modelData.detail
                                    }
                                }
                            }
                            // The whole row takes the click.
                            TapHandler { onTapped: sheet.retentionChosen(row.modelData.level) }
                            FocusRing { onActivated: sheet.retentionChosen(row.modelData.level) }
                        }
                    }
                }
            }
            Column {
                objectName: "uninstallProgress"
                visible: sheet.busy
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: sheet.busy
                }
                BodyText {
                    objectName: "uninstallStepText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: sheet.uninstallService ? qsTranslate("Ferrow", sheet.uninstallService.currentStep) : ""
                    color: Theme.colors.textSecondary
                }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            spacing: 12
            FerrowButton {
                objectName: "uninstallCancelButton"
                buttonStyle: "secondary"
                text: qsTr("Cancel")
                enabled: !sheet.busy
                onClicked: sheet.cancelled()
            }
            FerrowButton {
                objectName: "uninstallConfirmButton"
                buttonStyle: "destructive"
                text: sheet.busy ? "" : qsTr("Uninstall")
                showsSpinner: sheet.busy
                enabled: !sheet.busy
                onClicked: sheet.confirmed()
            }
        }
    }
}
