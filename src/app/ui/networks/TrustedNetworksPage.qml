import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// Trusted networks: the current network, the daemon's list, nearby networks
// and a hidden network by name. `model` is a TrustedNetworksModel and `wifi`
// the network detector; without them the page shows its empty state.
Rectangle {
    id: page
    objectName: "trustedNetworksPage"
    property var model: null
    property var wifi: null
    property bool canOpenSettings: false
    signal back()
    signal openSettings()

    implicitWidth: 640
    implicitHeight: 760
    color: Theme.colors.windowBackground
    focus: true
    Keys.onEscapePressed: page.back()
    Component.onCompleted: if (model) model.start()
    Component.onDestruction: if (model) model.stop()

    readonly property bool locked: model ? model.isLocked : false

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PaneHeader { Layout.fillWidth: true; title: qsTr("Trusted Networks"); onBack: page.back() }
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
                LocationPermissionBanner {
                    objectName: "locationBanner"
                    Layout.fillWidth: true
                    status: page.wifi ? page.wifi.locationStatus : "authorizedAlways"
                    canOpenSettings: page.canOpenSettings
                    onRequestPermission: if (page.model) page.model.requestLocationPermission()
                    onOpenSettings: page.openSettings()
                }
                CurrentNetworkCard {
                    Layout.fillWidth: true
                    ssid: page.wifi ? page.wifi.ssid : ""
                    isOnWiFi: page.wifi ? page.wifi.isOnWiFi : false
                    isEnterprise: page.wifi ? page.wifi.isEnterprise : false
                    isTrusted: page.wifi ? page.wifi.isTrustedNetwork : false
                    isLocationAuthorized: page.wifi ? page.wifi.isLocationAuthorized : true
                    isLocked: page.locked
                    onTrustNetwork: (name) => { if (page.model) page.model.trustNetwork(name) }
                }

                // The trusted list.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        PaneSection { text: qsTr("Trusted Networks"); Layout.fillWidth: true }
                        PaneSpinner { visible: page.model && page.model.isLoading }
                    }
                    PaneCard {
                        objectName: "trustedEmpty"
                        visible: !page.model || (page.model.trustedNetworks.length === 0 && !page.model.isLoading)
                        Layout.fillWidth: true
                        implicitHeight: emptyColumn.implicitHeight + 48
                        ColumnLayout {
                            id: emptyColumn
                            anchors.centerIn: parent
                            width: parent.width - 24
                            spacing: 8
                            Icon { Layout.alignment: Qt.AlignHCenter; name: "wifi.slash"; size: 24; color: Theme.colors.textSecondary }
                            BodyText {
                                Layout.alignment: Qt.AlignHCenter
                                text: qsTr("No trusted networks")
                                font.weight: Font.Medium
                                color: Theme.colors.textSecondary
                            }
                            CaptionText {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                text: qsTr("Connect to a Wi-Fi network and click \"Trust\" to add it")
                                color: Theme.colors.textTertiary
                            }
                        }
                    }
                    PaneCard {
                        visible: page.model && page.model.trustedNetworks.length > 0
                        Layout.fillWidth: true
                        implicitHeight: trustedColumn.implicitHeight
                        Column {
                            id: trustedColumn
                            width: parent.width
                            // One row per network, kept while the list changes: a switch
                            // keeps the keyboard once pressed.
                            Repeater {
                                model: page.model ? page.model.trustedNetworks.length : 0
                                delegate: Column {
                                    id: networkRow
                                    required property int index
                                    readonly property var entry: (page.model && page.model.trustedNetworks[index]) || ({})
                                    width: trustedColumn.width
                                    Rectangle { visible: index > 0; x: 44; width: parent.width - 44; height: 1; color: Theme.colors.separator }
                                    TrustedNetworkRow {
                                        width: parent.width
                                        ssid: networkRow.entry.ssid || ""
                                        bssid: networkRow.entry.bssid || ""
                                        networkEnabled: networkRow.entry.enabled !== false
                                        isCurrentNetwork: networkRow.entry.isCurrent === true
                                        isLocked: page.locked
                                        accessPoints: networkRow.entry.accessPoints || ""
                                        needsConfirmation: networkRow.entry.needsConfirmation === true
                                        canConfirm: networkRow.entry.canConfirm === true
                                        confirmAccessPoint: networkRow.entry.confirmAccessPoint || ""
                                        onToggled: (enabled) => page.model.toggleNetwork(networkRow.entry.ssid, enabled)
                                        onRemove: page.model.removeNetwork(networkRow.entry.ssid)
                                        onConfirm: page.model.confirmNetwork(networkRow.entry.ssid, networkRow.entry.confirmAccessPoint)
                                    }
                                }
                            }
                        }
                    }
                    CaptionText {
                        visible: page.model && page.model.errorMessage !== ""
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        wrapMode: Text.WordWrap
                        text: page.model ? qsTranslate("Ferrow", page.model.errorMessage) : ""
                        color: Theme.colors.ferrowError
                    }
                }

                // Nearby networks.
                ColumnLayout {
                    visible: page.model && page.model.showNearby
                    Layout.fillWidth: true
                    spacing: 8
                    PaneSection { text: qsTr("Nearby Networks") }
                    PaneCard {
                        visible: page.model && page.model.scannedCount === 0
                        Layout.fillWidth: true
                        implicitHeight: 48
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            PaneSpinner { visible: page.model && !page.model.hasScannedOnce }
                            CaptionText {
                                text: page.model && page.model.hasScannedOnce ? qsTr("No nearby networks found")
                                                                              : qsTr("Scanning for nearby Wi-Fi networks\u2026")
                                color: Theme.colors.textTertiary
                            }
                        }
                    }
                    PaneCard {
                        visible: page.model && page.model.scannedCount > 0
                        Layout.fillWidth: true
                        implicitHeight: nearbyColumn.implicitHeight
                        Column {
                            id: nearbyColumn
                            width: parent.width
                            // Kept while a scan changes the signal levels: a Trust
                            // button keeps the keyboard.
                            Repeater {
                                model: page.model ? page.model.nearbyNetworks.length : 0
                                delegate: Column {
                                    id: nearbyRow
                                    required property int index
                                    readonly property var entry: (page.model && page.model.nearbyNetworks[index]) || ({})
                                    width: nearbyColumn.width
                                    Rectangle { visible: index > 0; x: 44; width: parent.width - 44; height: 1; color: Theme.colors.separator }
                                    NearbyNetworkRow {
                                        width: parent.width
                                        ssid: nearbyRow.entry.ssid || ""
                                        rssi: nearbyRow.entry.rssi !== undefined ? nearbyRow.entry.rssi : -70
                                        isSecure: nearbyRow.entry.isSecure === true
                                        isEnterprise: nearbyRow.entry.isEnterprise === true
                                        isAlreadyTrusted: nearbyRow.entry.isAlreadyTrusted === true
                                        isLocked: page.locked
                                        onTrust: page.model.trustNetwork(nearbyRow.entry.ssid)
                                    }
                                }
                            }
                        }
                    }
                }

                // A hidden network by name.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    PaneSection { text: qsTr("Add Hidden Network") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            TextField {
                                id: hiddenName
                                objectName: "hiddenNetworkField"
                                Layout.fillWidth: true
                                placeholderText: qsTr("Network name (SSID)")
                                placeholderTextColor: Theme.colors.textTertiary
                                enabled: !page.locked
                                text: page.model ? page.model.manualSSID : ""
                                onTextEdited: if (page.model) page.model.manualSSID = text
                                onAccepted: if (page.model) page.model.addHiddenNetwork()
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.bodySize
                                color: Theme.colors.textPrimary
                                background: Rectangle {
                                    radius: 6
                                    color: page.locked ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : Theme.colors.controlBackground
                                    border.width: 1
                                    border.color: page.model && page.model.manualState === "error" ? Theme.colors.ferrowError
                                                                                                   : Theme.colors.separator
                                }
                                Connections {
                                    target: page.model
                                    function onManualFieldDone() { hiddenName.focus = false }
                                }
                            }
                            CaptionText {
                                visible: page.model && page.model.manualState === "error"
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                text: page.model ? qsTranslate("Ferrow", page.model.manualMessage) : ""
                                color: Theme.colors.ferrowError
                            }
                        }
                        Icon {
                            objectName: "addHiddenNetworkButton"
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 6
                            name: "plus.circle.fill"
                            size: 24
                            color: Theme.colors.sage
                            opacity: page.model && page.model.canAddHidden ? 1 : 0.4
                            MouseArea {
                                anchors.fill: parent
                                enabled: page.model && page.model.canAddHidden
                                onClicked: page.model.addHiddenNetwork()
                            }
                            FocusRing {
                                enabled: page.model && page.model.canAddHidden
                                onActivated: page.model.addHiddenNetwork()
                            }
                        }
                    }
                }

                // About.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    PaneSection { text: qsTr("About Trusted Networks") }
                    PaneCard {
                        Layout.fillWidth: true
                        implicitHeight: aboutColumn.implicitHeight + 24
                        ColumnLayout {
                            id: aboutColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 8
                            Repeater {
                                model: [
                                    ["shield.slash", qsTr("When connected to a trusted network, Ferrow pauses DNS filtering and content blocking.")],
                                    ["arrow.triangle.2.circlepath", qsTr("Filtering automatically resumes when you leave a trusted network.")],
                                    ["building.2", qsTr("Ideal for school and workplace networks that have their own content filtering.")],
                                    ["exclamationmark.triangle", qsTr("Network names (SSIDs) can be spoofed. Use this feature only for networks you trust.")],
                                    ["lock", qsTr("While parental controls are locked, a trusted network counts only on the access points confirmed with the PIN.")]
                                ]
                                delegate: RowLayout {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 10
                                    Icon { Layout.alignment: Qt.AlignTop; name: modelData[0]; size: 14; color: Theme.colors.textSecondary }
                                    CaptionText {
                                        Layout.fillWidth: true
                                        wrapMode: Text.WordWrap
                                        text: modelData[1]
                                    }
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }
}
