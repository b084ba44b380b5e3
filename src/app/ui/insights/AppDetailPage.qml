import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// One application: its traffic over the last 24 hours, the websites it
// reached and its filtering policy, over an AppDetailModel.
Rectangle {
    id: page
    objectName: "appDetailPage"
    property var model: null
    signal back()

    implicitWidth: 640
    implicitHeight: 760
    color: Theme.colors.windowBackground
    SystemColors { id: sys }

    readonly property bool locked: model ? model.isLocked : false

    function policyDescription(policy) {
        if (policy === "allowAll") return qsTr("All connections from this app are allowed")
        if (policy === "blockAll") return qsTr("All connections from this app are blocked")
        return qsTr("Uses your global protection settings")
    }

    component Caption: CaptionText {
        font.weight: Font.Medium
    }
    component StatTile: Rectangle {
        id: tile
        property string symbol
        property color tint
        property string value
        property string title
        // The value is a sentence that names what it counts (connections
        // opened before the period): the tile shows its short form in the
        // value's place, over the title as every tile does, and says the
        // sentence to a screen reader.
        property bool sentence: false
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1
        implicitHeight: tileColumn.implicitHeight + 20
        radius: 10
        color: Theme.colors.cardBackground
        Accessible.role: Accessible.StaticText
        Accessible.name: title + ": " + value
        ColumnLayout {
            id: tileColumn
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6
            Icon { name: tile.symbol; size: 14; color: tile.tint }
            // Figures with a Latin unit ("7.59 KiB") on the leading edge too.
            TitleText {
                objectName: tile.objectName !== "" ? tile.objectName + "Value" : ""
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: tile.sentence ? qsTr("Opened earlier") : tile.value
                font.pixelSize: 20
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            CaptionText {
                objectName: tile.objectName !== "" ? tile.objectName + "Caption" : ""
                text: tile.title
                font.pixelSize: 10
            }
            // A tile taller than its content (beside a taller one) keeps it at the top.
            Item { Layout.fillHeight: true }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: back control and title.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            Item {
                objectName: "backButton"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                Icon { anchors.centerIn: parent; name: "chevron.left"; size: 20; color: Theme.colors.textSecondary }
                TapHandler { onTapped: page.back() }
                FocusRing { radius: 4; onActivated: page.back() }
            }
            // On the leading edge, whatever script the name is in.
            HeadlineText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: page.model ? page.model.title : qsTr("App")
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.separator }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: content.implicitHeight + 32
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: content
                x: 16
                y: 16
                width: scroller.width - 32
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Item {
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        Image {
                            id: appIcon
                            anchors.fill: parent
                            visible: status === Image.Ready
                            source: AppIcons.source(page.model ? page.model.icon : "")
                            sourceSize: Qt.size(48, 48)
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: appIcon.status !== Image.Ready
                            name: "app.fill"
                            size: 36
                            color: Theme.colors.textSecondary
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 2
                        HeadlineText {
                            width: parent.width
                            horizontalAlignment: Text.AlignLeft
                            text: page.model ? page.model.displayName : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 17
                            elide: Text.ElideRight
                        }
                        CaptionText {
                            width: parent.width
                            horizontalAlignment: Text.AlignLeft
                            text: page.model ? page.model.signingId : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Theme.colors.textTertiary
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                    }
                }

                ColumnLayout {
                    objectName: "trafficTiles"
                    Layout.fillWidth: true
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        StatTile { symbol: "arrow.down.circle.fill"; tint: sys.blue; value: page.model ? page.model.receivedText : "\u2014"; title: qsTr("Received") }
                        StatTile { symbol: "arrow.up.circle.fill"; tint: sys.orange; value: page.model ? page.model.sentText : "\u2014"; title: qsTr("Sent") }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        StatTile {
                            objectName: "connectionsTile"
                            symbol: "link"
                            tint: Theme.colors.textSecondary
                            value: page.model ? page.model.connectionsText : "\u2014"
                            title: qsTr("Connections")
                            sentence: page.model ? page.model.connectionsOpenedEarlier : false
                        }
                        StatTile {
                            objectName: "blockedTile"
                            symbol: "shield.slash.fill"
                            tint: page.model && page.model.hasBlocked ? sys.red : Theme.colors.textSecondary
                            value: page.model ? page.model.blockedText : "\u2014"
                            title: qsTr("Blocked")
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Caption { text: qsTr("Websites visited") }
                    Rectangle {
                        objectName: "websitesEmpty"
                        visible: !page.model || page.model.domainRows.length === 0
                        Layout.fillWidth: true
                        Layout.preferredHeight: 80
                        radius: 12
                        color: Theme.colors.cardBackground
                        Column {
                            anchors.centerIn: parent
                            spacing: 8
                            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "globe"; size: 24; color: Theme.colors.textSecondary }
                            CaptionText {
                                anchors.left: parent.left
                                text: qsTr("No website data recorded yet")
                            }
                        }
                    }
                    Rectangle {
                        visible: page.model && page.model.domainRows.length > 0
                        Layout.fillWidth: true
                        Layout.preferredHeight: domainColumn.implicitHeight
                        radius: 12
                        color: Theme.colors.cardBackground
                        ColumnLayout {
                            id: domainColumn
                            width: parent.width
                            spacing: 0
                            Repeater {
                                model: page.model ? page.model.domainRows : []
                                delegate: ColumnLayout {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 0
                                    RowLayout {
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 12
                                        Layout.rightMargin: 12
                                        Layout.topMargin: 5
                                        Layout.bottomMargin: 5
                                        spacing: 8
                                        CaptionText {
                                            Layout.fillWidth: true
                                            text: modelData.domain
                                            textFormat: Text.PlainText
                                            color: Theme.colors.textPrimary
                                            elide: Text.ElideMiddle
                                            maximumLineCount: 1
                                        }
                                        Row {
                                            visible: modelData.kind === "times"
                                            spacing: 3
                                            CaptionText { text: NumberText.count(modelData.total); font.pixelSize: 10; font.weight: Font.Medium }
                                            CaptionText { text: qsTr("times"); font.pixelSize: 10; color: Theme.colors.textTertiary }
                                        }
                                        Row {
                                            visible: modelData.kind === "mixed"
                                            spacing: 3
                                            CaptionText { text: NumberText.format(qsTr("%lld blocked"), [modelData.blocked]); font.pixelSize: 10; color: sys.red }
                                            CaptionText { text: "\u00b7"; font.pixelSize: 10 }
                                            CaptionText { text: NumberText.count(modelData.allowed); font.pixelSize: 10; font.weight: Font.Medium }
                                        }
                                        Rectangle {
                                            visible: modelData.kind === "blocked"
                                            width: badgeText.implicitWidth + 12
                                            height: badgeText.implicitHeight + 4
                                            radius: 4
                                            color: sys.red
                                            CaptionText {
                                                id: badgeText
                                                anchors.centerIn: parent
                                                text: qsTr("BLOCKED")
                                                font.pixelSize: 9
                                                font.bold: true
                                                color: Theme.onFill(sys.red)
                                            }
                                        }
                                    }
                                    Rectangle {
                                        visible: !modelData.last
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 12
                                        implicitHeight: 1
                                        color: Theme.colors.separator
                                    }
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Caption { text: qsTr("Filtering for this app") }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: filterColumn.implicitHeight + 24
                        radius: 12
                        color: Theme.colors.cardBackground
                        ColumnLayout {
                            id: filterColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            // The three policies of the daemon's application rules (not the
                            // per-domain selector: these are not list entries).
                            Row {
                                id: picker
                                objectName: "policyPicker"
                                Layout.alignment: Qt.AlignHCenter
                                enabled: page.model ? page.model.pickerEnabled : false
                                spacing: 0
                                Repeater {
                                    model: [{ policy: "useGlobal", title: qsTr("Protected"), symbol: "shield.fill" },
                                            { policy: "allowAll", title: qsTr("Unfiltered"), symbol: "shield.slash" },
                                            { policy: "blockAll", title: qsTr("Blocked"), symbol: "hand.raised.fill" }]
                                    delegate: Rectangle {
                                        required property var modelData
                                        readonly property bool selected: page.model && page.model.currentPolicy === modelData.policy
                                        width: 120
                                        height: 28
                                        radius: 6
                                        // Locked: grey rather than faded, the choice still reads.
                                        readonly property color labelColor: !picker.enabled ? Theme.colors.textSecondary
                                            : selected ? Theme.onFill(Theme.colors.ferrowSage) : Theme.colors.textPrimary
                                        color: !selected ? Theme.colors.controlBackground
                                             : picker.enabled ? Theme.colors.ferrowSage : Theme.disabledFill
                                        border.color: selected && !picker.enabled ? Theme.disabledBorder : Theme.colors.separator
                                        Row {
                                            anchors.centerIn: parent
                                            spacing: 4
                                            Icon {
                                                anchors.verticalCenter: parent.verticalCenter
                                                name: modelData.symbol
                                                size: 13
                                                color: parent.parent.labelColor
                                            }
                                            CaptionText {
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: modelData.title
                                                font.weight: selected ? Font.DemiBold : Font.Normal
                                                color: parent.parent.labelColor
                                            }
                                        }
                                        TapHandler { onTapped: if (page.model) page.model.choosePolicy(modelData.policy) }
                                        FocusRing { radius: 6; onActivated: if (page.model) page.model.choosePolicy(modelData.policy) }
                                    }
                                }
                            }
                            Row {
                                Layout.fillWidth: true
                                visible: page.locked
                                spacing: 4
                                Icon { name: "lock.fill"; size: 11; color: sys.orange }
                                CaptionText {
                                    text: qsTr("Unlock parental controls to change")
                                    font.pixelSize: 10
                                    color: sys.orange
                                }
                            }
                            CaptionText {
                                Layout.fillWidth: true
                                visible: !page.locked
                                text: page.policyDescription(page.model ? page.model.currentPolicy : "useGlobal")
                                font.pixelSize: 10
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
        }
    }
}
