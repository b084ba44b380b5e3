import QtQuick
import QtQuick.Controls
import Ferrow

// One line telling whether protection works, with the pause/enable button
// and the first download's progress along the bottom edge. Everything it
// shows comes from `model` (a ProtectionStatusBarModel).
Rectangle {
    id: bar
    objectName: "protectionStatusBar"
    property var model: ProtectionModels.statusBar

    // While parental control is on and the settings are unlocked, the bar's
    // own row says so beside the button, with the Lock button: coming or
    // going it moves nothing and takes no room of the page. `lockActions` is
    // a ParentalLockActions, `lockManager` the shared manager.
    property bool settingsUnlocked: false
    property var lockActions: null
    property var lockManager: null

    readonly property color stateColor: model ? Theme.roleColor(model.statusColor) : Theme.colors.textSecondary
    implicitWidth: 480
    implicitHeight: 36
    // The state's tint over the window's background, opaque: the bar reads
    // the same wherever it is laid.
    color: Qt.tint(Theme.colors.windowBackground, Theme.withAlpha(stateColor, model ? model.backgroundOpacity : 0.06))

    Rectangle {
        id: edge
        objectName: "statusEdge"
        anchors.left: parent.left
        width: 3
        height: parent.height
        color: Theme.withAlpha(bar.stateColor, model ? model.statusOpacity : 0.3)
    }

    Row {
        id: statusGroup
        anchors.left: edge.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Icon {
            visible: bar.model !== null && bar.model.isTrustedPause
            name: "wifi"
            size: 12
            color: Theme.blue
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            objectName: "statusMark"
            visible: !(bar.model !== null && bar.model.isTrustedPause)
            width: 8
            height: 8
            radius: 4
            color: Theme.withAlpha(bar.stateColor, bar.model ? bar.model.markOpacity : 0.4)
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            objectName: "connectionDot"
            visible: bar.model !== null && bar.model.showsConnectionDot
            width: 6
            height: 6
            radius: 3
            color: Theme.orange
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.text: bar.model ? bar.model.connectionToolTip : ""
            HoverHandler { id: dotHover }
            ToolTip.visible: dotHover.hovered && ToolTip.text !== ""
        }
        BodyText {
            id: title
            objectName: "statusTitle"
            text: bar.model ? bar.model.statusTitle : qsTr("Checking...")
            font.pixelSize: 12
            font.weight: Font.Medium
            color: bar.model && (bar.model.isActive || bar.model.isFailed) ? Theme.colors.textPrimary
                                                                          : Theme.colors.textSecondary
            elide: Text.ElideRight
            width: Math.min(implicitWidth, bar.width - toggle.width - 60 - (lockStrip.visible ? lockStrip.width + 8 : 0))
            anchors.verticalCenter: parent.verticalCenter
            HoverHandler { id: titleHover }
            ToolTip.text: bar.model ? bar.model.titleToolTip : ""
            ToolTip.visible: titleHover.hovered && ToolTip.text !== ""
        }
    }

    Rectangle {
        id: lockStrip
        objectName: "settingsLockStrip"
        visible: bar.settingsUnlocked
        // What the title needs before it: the edge, the mark and the dot.
        readonly property real titleNeeds: 3 + 12 + 14 + (bar.model && bar.model.showsConnectionDot ? 12 : 0)
                                           + (bar.model && bar.model.isTrustedPause ? 18 : 0) + title.implicitWidth + 16
        anchors.right: toggle.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 26
        width: lockRow.width + 16
        radius: height / 2
        color: Theme.faded(Theme.colors.ferrowSage, 0.12)
        Row {
            id: lockRow
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "lock.open"
                size: 12
                color: Theme.colors.ferrowSage
            }
            BodyText {
                id: lockText
                objectName: "settingsLockText"
                // The title keeps its words first: this text gives way, and
                // leaves the symbol and the button alone where it has no room.
                readonly property real room: bar.width - lockStrip.titleNeeds - toggle.width - 12 - 8 - 16 - 12
                                             - 2 * lockRow.spacing - lockButton.implicitWidth
                visible: room >= 48
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, room))
                elide: Text.ElideRight
                text: qsTr("Settings unlocked")
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            ParentalLockButton {
                id: lockButton
                anchors.verticalCenter: parent.verticalCenter
                lock: bar.lockActions
                lockManager: bar.lockManager
            }
        }
    }

    Rectangle {
        id: toggle
        objectName: "protectionToggle"
        SpotlightAnchorReporter.anchorId: "tour.protectionToggle"
        readonly property bool disabled: bar.model ? bar.model.isToggleDisabled : true
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: 26
        width: toggleRow.implicitWidth + 32
        radius: height / 2
        // Disabled: no colour of its own (an enabled button's fill would
        // say it works), a faint grey in a grey outline, its label grey.
        color: disabled ? Theme.disabledFill
                        : bar.model ? Theme.roleColor(bar.model.toggleButtonColor) : FerrowPalette.sage
        border.width: disabled ? 1 : 0
        border.color: Theme.disabledBorder
        readonly property color labelColor: disabled ? Theme.colors.textSecondary : Theme.onFill(color)
        Accessible.role: Accessible.Button
        Accessible.name: bar.model ? bar.model.toggleAccessibilityLabel : ""
        Accessible.description: bar.model ? bar.model.toggleAccessibilityHint : ""

        Row {
            id: toggleRow
            anchors.centerIn: parent
            spacing: 8
            BusySpinner {
                objectName: "toggleSpinner"
                visible: bar.model !== null && bar.model.toggleIcon === "progress"
                // As high as the caption beside it.
                size: toggleTitle.font.pixelSize + 1
                color: toggle.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                visible: bar.model !== null && bar.model.toggleIcon !== "progress"
                name: bar.model ? bar.model.toggleIcon : "play.fill"
                size: 13
                color: toggle.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
            BodyText {
                id: toggleTitle
                objectName: "toggleTitle"
                text: bar.model ? bar.model.toggleButtonTitle : qsTr("Enable")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: toggle.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        HoverHandler {
            onHoveredChanged: if (bar.model) bar.model.isHovering = hovered
        }
        TapHandler {
            enabled: !toggle.disabled
            onTapped: if (bar.model) bar.model.press()
        }
        FocusRing {
            enabled: !toggle.disabled
            radius: toggle.radius
            onActivated: if (bar.model) bar.model.press()
        }
    }

    // Why the last switch was refused, under the button and over the page
    // below (nothing there moves), until its close button, the next switch
    // or a while; it takes no focus. The notification says it too, where the
    // desktop shows one.
    Rectangle {
        id: refusal
        objectName: "switchRefusal"
        readonly property string reason: bar.model ? bar.model.refusal : ""
        visible: reason !== ""
        z: 10
        anchors.top: parent.bottom
        anchors.topMargin: 6
        anchors.right: parent.right
        anchors.rightMargin: 12
        width: refusalRow.implicitWidth + 24
        height: refusalRow.implicitHeight + 18
        radius: 8
        color: Qt.tint(Theme.colors.windowBackground, Theme.withAlpha(Theme.red, 0.1))
        border.width: 1
        border.color: Theme.withAlpha(Theme.red, 0.6)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: refusalTitle.text + ": " + reason
        Row {
            id: refusalRow
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Icon {
                name: "exclamationmark.triangle.fill"
                size: 14
                color: Theme.red
            }
            Column {
                spacing: 2
                // What the bar's width leaves beside the two symbols.
                width: Math.min(Math.max(refusalTitle.implicitWidth, refusalReason.implicitWidth),
                                bar.width - 24 - 24 - 2 * 14 - 2 * refusalRow.spacing)
                BodyText {
                    id: refusalTitle
                    objectName: "switchRefusalTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    text: qsTr("Protection Not Changed")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.colors.textPrimary
                    wrapMode: Text.WordWrap
                }
                BodyText {
                    id: refusalReason
                    objectName: "switchRefusalReason"
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    text: refusal.reason
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                    wrapMode: Text.WordWrap
                }
            }
            Icon {
                objectName: "switchRefusalClose"
                name: "xmark"
                size: 14
                color: Theme.colors.textSecondary
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Close")
                TapHandler { onTapped: if (bar.model) bar.model.dismissRefusal() }
            }
        }
    }

    Rectangle {
        objectName: "downloadLine"
        readonly property var fraction: bar.model ? bar.model.visibleDownloadProgress : undefined
        visible: fraction !== undefined
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        height: 2
        width: visible ? parent.width * fraction : 0
        color: FerrowPalette.sage
        Behavior on width {
            NumberAnimation { duration: Theme.reduceMotion ? 0 : 300; easing.type: Easing.OutCubic }
        }
    }
}
