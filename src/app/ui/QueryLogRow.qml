import QtQuick
import QtQuick.Layouts
import Ferrow

// One logged query: time, status badge, domain and category.
Rectangle {
    id: row
    property string timeText
    property int status: 1        // 0 blocked, 1 allowed, 2 cache, 3 failed
    property string statusText
    property string domain
    property string category
    property bool selectorDisabled: false
    // A change of the selector failed: the text to show.
    signal errorReported(string message)
    // The status colour, given by the list (blocked red, allowed green,
    // cache blue, failed orange).
    property color badgeColor

    implicitHeight: 16 + Math.max(badge.height, texts.implicitHeight)
    color: hover.hovered ? Qt.rgba(Theme.colors.systemAccent.r, Theme.colors.systemAccent.g, Theme.colors.systemAccent.b, 0.05)
                         : "transparent"
    Behavior on color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 100 } }
    HoverHandler { id: hover }

    RowLayout {
        anchors.fill: parent
        spacing: 8
        Text {
            Layout.preferredWidth: 80
            text: row.timeText
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 10
            color: Theme.colors.textSecondary
            elide: Text.ElideRight
        }
        Item {
            Layout.preferredWidth: 60
            Layout.preferredHeight: badge.height
            Rectangle {
                id: badge
                objectName: "statusBadge"
                anchors.centerIn: parent
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 4
                radius: 4
                color: row.badgeColor
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: row.statusText
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
        Column {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                width: parent.width
                text: row.domain
                textFormat: Text.PlainText
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 11
                color: Theme.colors.textPrimary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                width: parent.width
                visible: row.category.length > 0
                text: row.category
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.colors.textSecondary
                elide: Text.ElideRight
            }
        }
        // Block / default rules / allow for the domain; dimmed, and asking
        // for the unlock pad, while the parental lock is on.
        DomainStateSelector {
            id: selector
            objectName: "domainSelector"
            Layout.alignment: Qt.AlignVCenter
            domain: row.domain
            isDisabled: row.selectorDisabled
            Component.onCompleted: selector.onError = (message) => row.errorReported(message)
        }
    }
}
