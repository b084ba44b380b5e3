import QtQuick
import QtQuick.Layouts
import Ferrow

// One line of the "Components" card: a dot and the status name in the
// status's colour, the title and a one-line detail. A `tappable` line is
// one target over its whole rectangle, for the pointer and the keyboard.
Item {
    id: line
    // "running", "installed", "pending", "notInstalled", "error", "checking",
    // "missing": not installed after set-up, a failure as an error is, and
    // "starting" or "stopping" while a switch of protection moves the part.
    property string status: "notInstalled"
    property string title: ""
    property string detail: ""
    property bool tappable: false
    default property alias extra: trailing.data
    signal tapped()

    readonly property color statusColor: status === "running" ? Theme.colors.green
        : status === "installed" ? Theme.colors.moss
        : status === "pending" ? Theme.orange
        : status === "error" || status === "missing" ? Theme.red
        : Theme.colors.textSecondary
    readonly property string statusName: status === "running" ? qsTr("Running")
        : status === "installed" ? qsTr("Standby")
        : status === "pending" ? qsTr("Pending")
        : status === "error" ? qsTr("Error")
        : status === "checking" ? qsTr("Checking...")
        : status === "starting" ? qsTr("Starting")
        : status === "stopping" ? qsTr("Stopping")
        : qsTr("Not Installed")
    readonly property bool busy: status === "starting" || status === "stopping"

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 8
        Rectangle { width: 8; height: 8; radius: 4; color: line.statusColor }
        BodyText {
            Layout.preferredWidth: 96
            // Both in reading order whatever their script (a version in a right-to-left page too).
            horizontalAlignment: Text.AlignLeft
            text: line.title
            elide: Text.ElideRight
        }
        CaptionText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: line.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row { id: trailing; spacing: 4 }
        BusySpinner {
            objectName: "statusSpinner"
            visible: line.busy
            size: statusText.font.pixelSize
            color: line.statusColor
        }
        CaptionText {
            id: statusText
            text: line.statusName
            font.pixelSize: Theme.captionSize - 1
            color: line.statusColor
        }
    }
    TapHandler {
        enabled: line.tappable
        onTapped: line.tapped()
    }
    FocusRing {
        anchors.margins: -4
        enabled: line.tappable
        onActivated: line.tapped()
    }
}
