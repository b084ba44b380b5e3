import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The compatibility exceptions and their switches. `model` is an
// ExceptionsModel; while parental control is locked its switches are off.
Rectangle {
    id: page
    objectName: "exceptionsPage"
    property var model: null
    signal back()

    implicitWidth: 640
    implicitHeight: 720
    color: Theme.colors.windowBackground
    focus: true
    Keys.onEscapePressed: page.back()
    Component.onCompleted: if (model) model.load()

    readonly property bool locked: model ? model.isLocked : false

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PaneHeader { Layout.fillWidth: true; title: qsTr("Exceptions"); onBack: page.back() }
        PageScroll {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            bottomMargin: 0
            ColumnLayout {
                width: scroll.availableWidth - 32
                x: 16
                spacing: 16
                Item { implicitHeight: 0 }
                CaptionText {
                    visible: page.model && !page.model.filtersWithV4
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    wrapMode: Text.WordWrap
                    text: qsTr("Exceptions apply only to the V4 blocklist.")
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        PaneSection { text: qsTr("Compatibility exceptions"); Layout.fillWidth: true }
                        PaneSpinner { visible: !page.model || page.model.isLoading }
                    }
                    PaneCard {
                        objectName: "bundleList"
                        Layout.fillWidth: true
                        implicitHeight: bundleColumn.implicitHeight
                        // Locked: the switches are off, the texts stay readable.
                        Column {
                            id: bundleColumn
                            width: parent.width
                            // One row per bundle, kept while the bundles change: a switch
                            // or an addresses line keeps the keyboard once pressed.
                            Repeater {
                                model: page.model ? page.model.bundles.length : 0
                                delegate: Column {
                                    id: bundleRow
                                    required property int index
                                    readonly property var entry: (page.model && page.model.bundles[index]) || ({ "domains": [] })
                                    width: bundleColumn.width
                                    Rectangle { visible: index > 0; x: 12; width: parent.width - 24; height: 1; color: Theme.colors.separator }
                                    ColumnLayout {
                                        x: 12
                                        width: parent.width - 24
                                        spacing: 6
                                        Item { implicitHeight: 6 }
                                        RowLayout {
                                            Layout.fillWidth: true
                                            spacing: 12
                                            ColumnLayout {
                                                Layout.fillWidth: true
                                                spacing: 2
                                                BodyText {
                                                    Layout.fillWidth: true
                                                    wrapMode: Text.WordWrap
                                                    text: bundleRow.entry.title
                                                    font.weight: Font.Medium
                                                }
                                                CaptionText {
                                                    visible: bundleRow.entry.note !== ""
                                                    Layout.fillWidth: true
                                                    wrapMode: Text.WordWrap
                                                    text: bundleRow.entry.note
                                                }
                                            }
                                            PaneToggle {
                                                objectName: "bundleSwitch-" + bundleRow.entry.id
                                                Layout.alignment: Qt.AlignTop
                                                checked: bundleRow.entry.enabled
                                                enabled: !page.locked && page.model && page.model.hasLoadedPreferences
                                                onToggled: page.model.setBundle(bundleRow.entry.id, !checked)
                                            }
                                        }
                                        MouseArea {
                                            objectName: "addresses-" + bundleRow.entry.id
                                            implicitWidth: addressRow.implicitWidth
                                            implicitHeight: addressRow.implicitHeight
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: page.model.toggleExpanded(bundleRow.entry.id)
                                            FocusRing { radius: 4; onActivated: page.model.toggleExpanded(bundleRow.entry.id) }
                                            Row {
                                                id: addressRow
                                                spacing: 4
                                                CaptionText {
                                                    text: bundleRow.entry.expanded ? qsTr("Hide addresses")
                                                          : qsTr("Show addresses (%1)").arg(bundleRow.entry.domains.length)
                                                    color: Theme.colors.sage
                                                }
                                                Icon {
                                                    name: bundleRow.entry.expanded ? "chevron.up" : "chevron.down"
                                                    size: 14
                                                    color: Theme.colors.sage
                                                }
                                            }
                                        }
                                        Repeater {
                                            model: bundleRow.entry.expanded ? bundleRow.entry.domains : []
                                            delegate: TextEdit {
                                                required property string modelData
                                                readOnly: true
                                                selectByMouse: true
                                                text: modelData
                                                font.family: Theme.monoFontFamily
                                                font.pixelSize: Theme.captionSize
                                                color: Theme.colors.textSecondary
                                            }
                                        }
                                        Item { implicitHeight: 6 }
                                    }
                                }
                            }
                        }
                    }
                    CaptionText {
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        Layout.rightMargin: 4
                        wrapMode: Text.WordWrap
                        text: qsTr("These names are on the blocklist because they carry tracking. They also carry features you may want. Turning one on allows it at every ad and tracker level. A category you block, such as Social Media, still blocks it.")
                    }
                    ColumnLayout {
                        visible: page.model && page.model.errorMessage !== ""
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        spacing: 6
                        CaptionText {
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: page.model ? qsTranslate("Ferrow", page.model.errorMessage) : ""
                            color: Theme.colors.ferrowError
                        }
                        PaneButton {
                            visible: page.model && page.model.showRetry
                            kind: "secondary"
                            small: true
                            text: qsTr("Retry")
                            onClicked: page.model.retryLoad()
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    PaneCard {
                        Layout.fillWidth: true
                        implicitHeight: 52
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            Icon { name: "lock.shield"; size: 18; color: Theme.colors.green }
                            BodyText {
                                Layout.fillWidth: true
                                text: qsTr("Protected names are always allowed")
                                font.weight: Font.Medium
                            }
                        }
                    }
                    CaptionText {
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        wrapMode: Text.WordWrap
                        text: qsTr("Exceptions never change how Ferrow and system services are handled.")
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }
}
