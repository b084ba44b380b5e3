import QtQuick
import Ferrow

// The account row at the foot of a sidebar: a spinner while the session is
// restored, "Sign In" while signed out, the initials (compact) or the
// address with its verification otherwise. A click selects the account page.
Item {
    id: indicator
    property QtObject shell: null
    property bool compact: false
    property bool isSelected: false
    signal selected()

    readonly property string kind: shell ? shell.authKind : "signedOut"
    readonly property bool verified: shell ? shell.emailVerified : false
    readonly property color verificationColor: verified ? Theme.colors.ferrowSuccess : Theme.colors.ferrowWarning

    objectName: "accountIndicator"
    implicitHeight: compact && kind !== "unknown" ? 62 : (compact ? 50 : 40)
    Accessible.role: Accessible.Button
    Accessible.name: kind === "signedIn"
        ? qsTr("Account: %1, %2").arg(shell.accountEmail).arg(verified ? qsTr("verified") : qsTr("not verified"))
        : kind === "unknown" ? qsTr("Account loading") : qsTr("Sign in to your account")
    Accessible.description: qsTr("Double-click to open Account settings")
    Accessible.selected: isSelected

    Rectangle {
        visible: indicator.kind !== "unknown"
        anchors.fill: parent
        radius: 8
        color: indicator.isSelected ? Theme.faded(Theme.colors.ferrowSage, 0.15)
             : hover.hovered ? Theme.faded(Theme.colors.textSecondary, 0.1) : "transparent"
    }
    // The selection's bar, on the leading edge (the right one, right to left).
    Rectangle {
        objectName: "selectionBar"
        visible: indicator.isSelected && indicator.kind !== "unknown"
        anchors.left: parent.left
        width: 3
        height: parent.height
        color: Theme.colors.ferrowSage
    }

    // Loading.
    Row {
        visible: indicator.kind === "unknown"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: indicator.compact ? (parent.width - width) / 2 : 12
        spacing: 6
        Icon {
            id: spinner
            name: "arrow.clockwise"
            size: 14
            color: Theme.colors.textSecondary
            RotationAnimation on rotation {
                from: 0; to: 360; duration: 900; loops: Animation.Infinite
                running: spinner.visible && !Theme.reduceMotion
            }
        }
        CaptionText {
            visible: !indicator.compact
            text: qsTr("Loading...")
        }
    }

    // Signed out: in the window the symbol beside "Sign In" and a chevron;
    // in the popover's rail the symbol above the word, as the page rows
    // have theirs, the word wrapped within the rail.
    Item {
        visible: indicator.kind === "signedOut" && !indicator.compact
        anchors.fill: parent
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: signedOutChevron.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Icon {
                id: signInSymbol
                anchors.verticalCenter: parent.verticalCenter
                name: "person.crop.circle.badge.plus"
                size: 16
                color: Theme.colors.ferrowSage
            }
            BodyText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - signInSymbol.width - parent.spacing)
                text: qsTr("Sign In")
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.colors.ferrowSage
            }
        }
        Icon {
            id: signedOutChevron
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            size: 12
            color: Theme.colors.textSecondary
        }
    }
    Column {
        objectName: "signedOutRail"
        visible: indicator.kind === "signedOut" && indicator.compact
        anchors.centerIn: parent
        width: parent.width - 8
        spacing: 3
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "person.crop.circle.badge.plus"
            size: 18
            color: Theme.colors.ferrowSage
        }
        CaptionText {
            objectName: "signInRailText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: qsTr("Sign In")
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Theme.colors.ferrowSage
        }
    }

    // Signed in, compact: avatar with initials and badge, then the word.
    Column {
        visible: indicator.kind === "signedIn" && indicator.compact
        anchors.centerIn: parent
        spacing: 4
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            radius: 14
            color: Theme.colors.ferrowSage
            CaptionText {
                anchors.centerIn: parent
                text: indicator.shell ? indicator.shell.accountInitials : ""
                font.weight: Font.DemiBold
                color: Theme.onFill(Theme.colors.ferrowSage)
            }
            Icon {
                x: parent.width - 8
                y: parent.height - 8
                name: indicator.verified ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                size: 10
                color: indicator.verificationColor
            }
        }
        CaptionText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: indicator.verified ? qsTr("Verified") : qsTr("Unverified")
            font.pixelSize: 9
            font.weight: Font.Medium
            color: indicator.verificationColor
        }
    }

    // Signed in, full: address, verification, chevron.
    Item {
        visible: indicator.kind === "signedIn" && !indicator.compact
        anchors.fill: parent
        Column {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.leftMargin: 12
            anchors.rightMargin: 6
            spacing: 2
            CaptionText {
                width: parent.width
                text: indicator.shell ? indicator.shell.accountEmail : ""
                elide: Text.ElideMiddle
                font.weight: Font.Medium
                color: Theme.colors.textPrimary
            }
            Row {
                anchors.left: parent.left
                spacing: 4
                Icon {
                    name: indicator.verified ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    size: 12
                    color: indicator.verificationColor
                }
                CaptionText {
                    text: indicator.verified ? qsTr("Verified") : qsTr("Unverified")
                    font.pixelSize: 10
                    color: indicator.verificationColor
                }
            }
        }
        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            size: 12
            color: Theme.colors.textSecondary
        }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: indicator.selected() }
    FocusRing { onActivated: indicator.selected() }
}
