import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ferrow

// The set-up and repair wizard over a SetupWizardModel: the step
// indicator, the step's header and card in a scroll area, and the action
// area. The model decides everything; the view only draws it.
Rectangle {
    id: view
    // Right-to-left languages mirror the whole layout.
    LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true
    property QtObject wizard: null
    // Why the window stays and how to quit, after a refused close; empty: none.
    property string closeNote: ""
    readonly property QtObject manager: wizard ? wizard.manager : null
    readonly property QtObject extensions: wizard && wizard.extensionManager ? wizard.extensionManager : null
    signal finished()
    objectName: "startupCheckView"
    implicitWidth: 540
    implicitHeight: 600
    color: Theme.colors.windowBackground

    SystemColors { id: sys }
    function tint(name) {
        switch (name) {
        case "green": return sys.green
        case "red": return sys.red
        case "blue": return sys.blue
        case "purple": return sys.purple
        case "teal": return sys.teal
        case "orange": return sys.orange
        }
        return Theme.colors.textPrimary
    }

    Connections {
        target: view.wizard
        function onFinished() { view.finished() }
    }
    // Each wizard is started once, when it is first shown here.
    property QtObject startedWizard: null
    function startWizard() {
        if (wizard && wizard !== startedWizard) {
            startedWizard = wizard
            wizard.appear()
        }
    }
    onWizardChanged: startWizard()
    Component.onCompleted: startWizard()

    // --- small parts ---------------------------------------------------
    component Lead: BodyText {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.colors.textSecondary
    }
    component Footnote: CaptionText {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.colors.textTertiary
    }
    component Confirmation: Row {
        property alias text: label.text
        property SystemColors sys: SystemColors {}
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        Icon { name: "checkmark.circle.fill"; size: 16; color: parent.sys.green; anchors.verticalCenter: parent.verticalCenter }
        BodyText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 12
            color: parent.sys.green
        }
    }
    // A box tinted with the step's colour at 5 %.
    component TintBox: Rectangle {
        property color tint: "#007aff"
        default property alias content: box.data
        property alias spacing: box.spacing
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 32
        radius: 12
        color: Theme.faded(tint, 0.05)
        ColumnLayout {
            id: box
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12
        }
    }
    // The step's extension: a check once active, a ring while its request
    // runs, a cross once asked for without success, an open circle before.
    component StatusRow: RowLayout {
        id: statusRow
        property string symbol
        property string title
        property color tint
        readonly property string mark: view.wizard
            ? view.wizard.statusMark(view.extensionActive, view.extensionInstalling, view.wizard.extensionAttempted)
            : "notTried"
        property SystemColors sys: SystemColors {}
        Layout.fillWidth: true
        spacing: 12
        Icon { name: statusRow.symbol; size: 22; color: statusRow.tint; Layout.preferredWidth: 28 }
        BodyText {
            text: statusRow.title
            font.pixelSize: 12
            Layout.fillWidth: true
        }
        Icon {
            objectName: "extensionStatusMark"
            property string mark: statusRow.mark
            visible: mark !== "installing"
            name: mark === "active" ? "checkmark.circle.fill" : mark === "failed" ? "xmark.circle.fill" : "circle"
            color: mark === "active" ? statusRow.sys.green : mark === "failed" ? statusRow.sys.red
                                                                               : Theme.colors.textSecondary
            size: 18
        }
        BusySpinner { visible: statusRow.mark === "installing"; size: 18; color: statusRow.tint }
    }
    component Instruction: RowLayout {
        property int number
        property alias text: label.text
        property color tint
        Layout.fillWidth: true
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 20; height: 20; radius: 10
            color: parent.tint
            CaptionText {
                anchors.centerIn: parent
                text: "" + parent.parent.number
                font.bold: true
                color: Theme.onFill(parent.parent.tint)
            }
        }
        BodyText {
            id: label
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.pixelSize: 12
        }
    }
    component Instructions: TintBox {
        property var steps: []
        spacing: 10
        BodyText {
            text: qsTr("Follow these steps:")
            font.pixelSize: 12
            font.weight: Font.Medium
            bottomPadding: 4
        }
        Repeater {
            model: parent.parent.steps
            Instruction { number: index + 1; text: modelData; tint: parent.parent.tint }
        }
    }
    component Waiting: Row {
        Layout.alignment: Qt.AlignHCenter
        height: 20
        spacing: 8
        property bool polling: false
        BusySpinner { visible: parent.polling; size: 16; anchors.verticalCenter: parent.verticalCenter }
        CaptionText {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.polling ? qsTr("Waiting for changes...") : ""
        }
    }
    component InfoHeader: RowLayout {
        property string symbol
        property string title
        property string detail
        property color tint
        spacing: 12
        Layout.fillWidth: true
        Icon { name: parent.symbol; size: 22; color: parent.tint; Layout.preferredWidth: 28; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            BodyText { text: parent.parent.title; font.pixelSize: 12; font.weight: Font.Medium }
            CaptionText { text: parent.parent.detail; Layout.fillWidth: true; wrapMode: Text.WordWrap }
        }
    }
    component Benefit: Row {
        property string symbol
        property alias text: label.text
        property color tint
        spacing: 8
        Icon { name: parent.symbol; size: 16; color: parent.tint; anchors.verticalCenter: parent.verticalCenter }
        BodyText { id: label; anchors.verticalCenter: parent.verticalCenter; font.pixelSize: 12 }
    }
    component Divider: Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.separator }
    // --- cards ---------------------------------------------------------
    readonly property bool dnsStep: manager ? manager.currentStep === 2 : true
    readonly property color stepTint: dnsStep ? sys.blue : sys.purple
    readonly property bool extensionActive: extensions
        ? (dnsStep ? extensions.isExtensionActivatedAndEnabled : extensions.isContentFilterActivatedAndEnabled) : false
    readonly property bool extensionInstalling: extensions
        ? (dnsStep ? extensions.isDNSProxyInstalling : extensions.isContentFilterInstalling) : false
    readonly property string extensionName: dnsStep ? qsTr("DNS Proxy Extension") : qsTr("Content Filter Extension")
    readonly property string extensionSymbol: dnsStep ? "shield.checkmark.fill" : "line.3.horizontal.decrease.circle.fill"
    // The step's last action failed: its card keeps what failed, why and the
    // step's status, and leaves out what was said before the first try, so
    // that all of it fits the window.
    readonly property bool failed: wizard ? wizard.failure !== "" : false

    Component {
        id: welcomeCard
        ColumnLayout {
            spacing: 20
            Lead { text: qsTr("Ferrow is installed. A few steps switch its protection on.") }
            TintBox {
                tint: sys.blue
                Repeater {
                    model: [["shield.checkmark.fill", sys.green, qsTr("Blocks ads and trackers on every app")],
                            ["lock.shield.fill", sys.blue, qsTr("Protects you from malware and phishing")],
                            ["bolt.shield.fill", sys.orange, qsTr("Makes pages load faster")]]
                    Benefit { symbol: modelData[0]; tint: modelData[1]; text: modelData[2] }
                }
            }
        }
    }
    Component {
        id: extensionIntroCard
        ColumnLayout {
            spacing: 20
            Confirmation { visible: !view.dnsStep && !view.failed; text: qsTr("DNS Proxy Extension enabled!") }
            SetupFailureBox { wizard: view.wizard }
            Lead {
                visible: !view.failed
                text: view.dnsStep
                      ? qsTr("The DNS Proxy Extension intercepts and filters DNS requests to block ads and trackers.")
                      : qsTr("Now enable the Content Filter Extension for complete protection.")
            }
            TintBox {
                tint: view.stepTint
                spacing: 16
                StatusRow { symbol: view.extensionSymbol; title: view.extensionName; tint: view.stepTint }
                Divider { visible: !view.failed }
                BodyText { visible: !view.failed; text: qsTr("What it does:"); font.pixelSize: 12; font.weight: Font.DemiBold }
                BodyText {
                    visible: !view.failed
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                    text: view.dnsStep
                          ? qsTr("Filters all DNS queries on your computer to block ads, trackers, and malicious domains before they can load.")
                          : qsTr("Blocks connections to ads and trackers even when your browser has cached their IP addresses. This ensures blocking works immediately when you change settings.")
                }
            }
            Footnote { visible: !view.failed; text: qsTr("You may be asked for your password to approve this extension. Click \"Authenticate\" when prompted.") }
        }
    }
    Component {
        id: extensionApprovalCard
        ColumnLayout {
            spacing: 8
            Lead {
                text: view.dnsStep ? qsTr("Please approve the DNS Proxy Extension in the authentication dialog.")
                                   : qsTr("Please approve the Content Filter Extension in the authentication dialog.")
            }
            // The extension's status and the steps in one box, so all of it fits the window.
            TintBox {
                id: approvalBox
                tint: view.stepTint
                spacing: 10
                StatusRow { symbol: view.extensionSymbol; title: view.extensionName; tint: view.stepTint }
                Divider {}
                BodyText {
                    text: qsTr("Follow these steps:")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    bottomPadding: 4
                }
                Repeater {
                    objectName: "approvalSteps"
                    model: [qsTr("Look for the system's authentication dialog"),
                            qsTr("Enter your password"),
                            qsTr("Click \"Authenticate\""),
                            view.dnsStep ? qsTr("Ferrow DNS Proxy starts once you approve")
                                         : qsTr("Ferrow Content Filter starts once you approve"),
                            qsTr("No dialog? Click 'Open Help Page' below")]
                    Instruction { number: index + 1; text: modelData; tint: approvalBox.tint }
                }
            }
            Waiting { polling: view.manager ? view.manager.isPolling : false }
        }
    }
    Component {
        id: wrongButtonCard
        ColumnLayout {
            spacing: 14
            // After a failed activation nothing timed out: it was not approved.
            Lead {
                text: view.wizard && view.wizard.failure !== ""
                      ? qsTr("The extension could not be enabled. Please try again and click \"Authenticate\" instead of \"Cancel\".")
                      : qsTr("The extension approval timed out. Please try again and click \"Authenticate\" instead of \"Cancel\".")
            }
            TintBox {
                tint: view.stepTint
                StatusRow { symbol: view.extensionSymbol; title: view.extensionName; tint: view.stepTint }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: attention.implicitHeight + 28
                radius: 12
                color: Theme.faded(sys.orange, 0.1)
                border.color: Theme.faded(sys.orange, 0.3)
                border.width: 1
                ColumnLayout {
                    id: attention
                    x: 16; y: 14
                    width: parent.width - 32
                    spacing: 8
                    Row {
                        spacing: 8
                        Icon { name: "exclamationmark.triangle.fill"; size: 18; color: sys.orange }
                        BodyText { text: qsTr("Action required"); font.bold: true }
                    }
                    BodyText {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.colors.textSecondary
                        text: view.dnsStep
                              ? qsTr("Click \"Authenticate\" (the blue button) to enable the DNS Proxy Extension.")
                              : qsTr("Click \"Authenticate\" (the blue button) to enable the Content Filter Extension.")
                    }
                }
            }
            Row {
                objectName: "alertButtonsIllustration"
                Layout.alignment: Qt.AlignHCenter
                spacing: 32
                Column {
                    spacing: 8
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: cancelLabel.implicitWidth + 48; height: cancelLabel.implicitHeight + 16
                        radius: 6
                        color: Theme.colors.controlBackground
                        border.color: Theme.colors.separator
                        border.width: 0.5
                        BodyText { id: cancelLabel; anchors.centerIn: parent; text: qsTr("Cancel") }
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 4
                        Icon { name: "xmark.circle.fill"; size: 12; color: sys.red }
                        CaptionText { text: qsTr("Don't click"); color: sys.red }
                    }
                }
                Column {
                    spacing: 8
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: authLabel.implicitWidth + 32; height: authLabel.implicitHeight + 16
                        radius: 6
                        color: Theme.colors.systemAccent
                        BodyText { id: authLabel; anchors.centerIn: parent; text: qsTr("Authenticate"); color: Theme.onFill(Theme.colors.systemAccent) }
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 4
                        Icon { name: "checkmark.circle.fill"; size: 12; color: sys.green }
                        CaptionText { text: qsTr("Click this!"); font.weight: Font.DemiBold; color: sys.green }
                    }
                }
            }
        }
    }
    Component {
        id: dnsFilteringCard
        ColumnLayout {
            spacing: 20
            Confirmation { visible: !view.failed; text: qsTr("Both extensions approved!") }
            SetupFailureBox { wizard: view.wizard }
            Lead { visible: !view.failed; text: qsTr("Now let's enable DNS filtering to start blocking ads and trackers.") }
            TintBox {
                tint: sys.blue
                InfoHeader { symbol: "shield.checkmark.fill"; tint: sys.blue; title: qsTr("DNS Filtering")
                             detail: qsTr("Blocks ads and trackers by filtering DNS requests") }
                RowLayout {
                    visible: !view.failed
                    spacing: 12
                    Icon { name: "arrow.right.circle.fill"; size: 22; color: sys.blue; Layout.preferredWidth: 28 }
                    BodyText { text: qsTr("Click the button below to enable DNS filtering"); font.pixelSize: 12 }
                }
            }
            Footnote { visible: !view.failed; text: qsTr("You may be asked for your password to approve DNS filtering. Click \"Authenticate\" when prompted.") }
        }
    }
    Component {
        id: contentFilteringIntroCard
        ColumnLayout {
            spacing: 20
            Confirmation { visible: !view.failed; text: qsTr("DNS Filtering enabled!") }
            SetupFailureBox { wizard: view.wizard }
            Lead { visible: !view.failed; text: qsTr("One last step! Enable the content filter for complete protection.") }
            TintBox {
                tint: sys.purple
                spacing: 16
                InfoHeader { symbol: "line.3.horizontal.decrease.circle.fill"; tint: sys.purple; title: qsTr("Content Filtering")
                             detail: qsTr("Blocks connections even when your browser has cached DNS results") }
                Divider { visible: !view.failed }
                Column {
                    visible: !view.failed
                    spacing: 10
                    Benefit { anchors.left: parent.left; symbol: "checkmark.circle.fill"; tint: sys.green; text: qsTr("DNS Filter blocks ad domains at resolution") }
                    Benefit { anchors.left: parent.left; symbol: "arrow.right.circle.fill"; tint: sys.purple; text: qsTr("Content Filter catches cached connections") }
                }
            }
            Footnote { visible: !view.failed; text: qsTr("You may be asked for your password to approve content filtering. Click \"Authenticate\" when prompted.") }
        }
    }
    Component {
        id: contentFilteringApprovalCard
        ColumnLayout {
            spacing: 20
            Lead { text: qsTr("Please enable the Content Filter in the authentication dialog.") }
            Instructions {
                tint: sys.purple
                steps: [qsTr("Look for the system's authentication dialog"),
                        qsTr("Check that its message names Ferrow"),
                        qsTr("Click \"Authenticate\" to enable Ferrow"),
                        qsTr("Enter your password if prompted"),
                        qsTr("No dialog? Click 'Open Help Page' below")]
            }
            Waiting { polling: view.manager ? view.manager.isPolling : false }
        }
    }
    Component {
        id: noRepairsCard
        ColumnLayout {
            spacing: 16
            Lead { text: qsTr("All components are running correctly. No repairs needed.") }
            FerrowButton {
                objectName: "noRepairsDoneButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Done")
                onClicked: view.wizard.finish()
            }
        }
    }
    Component {
        id: protectedCard
        ColumnLayout {
            spacing: 16
            Lead { text: qsTr("Ferrow is now blocking ads, trackers, and threats.") }
            BodyText {
                Layout.alignment: Qt.AlignHCenter
                text: view.wizard ? view.wizard.versionLine : ""
                font.pixelSize: 12; color: Theme.colors.textTertiary
            }
            CaptionText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("This window will close automatically...")
                color: Theme.colors.textTertiary
            }
        }
    }
    readonly property var cards: ({
        "welcome": welcomeCard, "dnsProxyIntro": extensionIntroCard, "contentFilterIntro": extensionIntroCard,
        "dnsProxyApproval": extensionApprovalCard, "contentFilterApproval": extensionApprovalCard,
        "wrongButton": wrongButtonCard, "dnsFiltering": dnsFilteringCard,
        "contentFilteringIntro": contentFilteringIntroCard, "contentFilteringApproval": contentFilteringApprovalCard,
        "noRepairsNeeded": noRepairsCard, "protected": protectedCard })

    // --- frame ---------------------------------------------------------
    Item {
        width: 520
        height: 580
        anchors.centerIn: parent

        SetupStepIndicator {
            id: indicator
            wizard: view.wizard
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 24
            anchors.rightMargin: 24
        }

        // A refused close: why the window stays, and how to quit.
        Rectangle {
            id: closeNoteBox
            objectName: "closeNote"
            visible: view.closeNote !== ""
            anchors.top: indicator.bottom
            anchors.topMargin: visible ? 8 : 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 32
            anchors.rightMargin: 32
            height: visible ? closeNoteRow.implicitHeight + 16 : 0
            radius: 8
            color: Theme.faded(sys.blue, 0.1)
            border.color: Theme.faded(sys.blue, 0.3)
            border.width: 1
            RowLayout {
                id: closeNoteRow
                x: 10; y: 8
                width: parent.width - 20
                spacing: 8
                Icon { name: "info.circle.fill"; size: 16; color: sys.blue; Layout.alignment: Qt.AlignTop }
                CaptionText {
                    objectName: "closeNoteText"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: view.closeNote
                    color: Theme.colors.textPrimary
                }
            }
        }

        ScrollView {
            id: scroll
            anchors.top: closeNoteBox.bottom
            anchors.bottom: actions.top
            anchors.left: parent.left
            anchors.right: parent.right
            contentWidth: availableWidth
            clip: true
            // A card taller than the window shows that it scrolls.
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            ColumnLayout {
                width: scroll.availableWidth - 64
                x: 32
                spacing: 16
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                    BusySpinner {
                        objectName: "stepProgress"
                        anchors.centerIn: parent
                        visible: view.wizard ? view.wizard.headerProgress : false
                        size: 44
                        color: sys.blue
                    }
                    Icon {
                        id: stepIcon
                        objectName: "stepIcon"
                        anchors.centerIn: parent
                        visible: view.wizard ? !view.wizard.headerProgress : false
                        name: view.wizard ? view.wizard.headerSymbol : ""
                        size: 48
                        color: view.tint(view.wizard ? view.wizard.headerColor : "")
                        readonly property bool completion: view.manager ? view.manager.currentStep === 7 : false
                        readonly property bool shown: !completion || (view.wizard && view.wizard.showSuccessAnimation)
                        scale: shown ? 1.0 : 0.5
                        opacity: shown ? 1.0 : 0.0
                        Behavior on scale { enabled: !Theme.reduceMotion; SpringAnimation { spring: 4; damping: 1.0 } }
                        Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 300 } }
                        SequentialAnimation on opacity {
                            running: view.wizard ? view.wizard.headerPulse && !Theme.reduceMotion : false
                            loops: Animation.Infinite
                            NumberAnimation { to: 0.4; duration: 600 }
                            NumberAnimation { to: 1.0; duration: 600 }
                        }
                    }
                }
                TitleText {
                    objectName: "stepTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: view.wizard ? view.wizard.headerTitle : ""
                }
                Loader {
                    objectName: "stepCard"
                    Layout.fillWidth: true
                    property string card: view.wizard ? view.wizard.card : ""
                    sourceComponent: view.cards[card] || null
                    Layout.bottomMargin: 8
                }
            }
        }

        Rectangle {
            id: actions
            objectName: "actionArea"
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: group.implicitHeight + 24 + 12
            color: Theme.colors.windowBackground
            readonly property string primaryTitle: view.wizard ? view.wizard.primaryTitle : ""
            readonly property string secondary: view.wizard ? view.wizard.secondary : ""
            Column {
                id: group
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                spacing: 8
                FerrowButton {
                    objectName: "primaryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: actions.primaryTitle !== ""
                    text: actions.primaryTitle
                    onClicked: view.wizard.press(view.wizard.primaryAction)
                }
                MouseArea {
                    objectName: "helpLink"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: actions.secondary === "help"
                    width: helpRow.implicitWidth
                    height: helpRow.implicitHeight
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.wizard.openHelp()
                    FocusRing { radius: 4; onActivated: view.wizard.openHelp() }
                    Row {
                        id: helpRow
                        spacing: 4
                        Icon { name: "questionmark.circle"; size: 12; color: Theme.colors.textSecondary }
                        CaptionText { text: qsTr("Need help?") }
                    }
                }
            }
        }
    }
}
