import QtQuick
import QtQuick.Layouts
import Ferrow

// The settings block that leads to the trusted networks page: how many
// networks are configured, green only while one of them pauses protection,
// and how many wait to be confirmed (under parental control). Until the
// first count arrives it says it is loading (`countState` "loading"), and
// "Unknown" while none could be read ("failed").
ColumnLayout {
    id: section
    property int trustedNetworkCount: 0
    property int inEffectCount: trustedNetworkCount
    property int awaitingConfirmation: 0
    property string countState: "counted"
    signal tapped()
    spacing: 8

    PaneSection { text: qsTr("Network Settings") }
    PaneCard {
        Layout.fillWidth: true
        implicitHeight: 56
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: section.tapped() }
        FocusRing { onActivated: section.tapped() }
        RowLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Icon { name: "wifi"; size: 18; color: "#3b82f6" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                BodyText {
                    Layout.fillWidth: true
                    text: qsTr("Trusted Networks")
                    font.weight: Font.Medium
                }
                CaptionText {
                    objectName: "trustedNetworksSummary"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: section.countState === "loading" ? qsTr("Loading...")
                          : section.countState === "failed" ? qsTr("Unknown")
                          : (section.trustedNetworkCount === 0 ? qsTr("No networks configured")
                           : section.trustedNetworkCount === 1 ? qsTr("1 network configured")
                           : qsTr("%1 networks configured").arg(section.trustedNetworkCount))
                          + (section.awaitingConfirmation > 0
                             ? " \u2022 " + qsTr("%1 to confirm").arg(section.awaitingConfirmation) : "")
                    color: section.countState !== "counted" || section.inEffectCount < 1 ? Theme.colors.textSecondary
                                                                                        : Theme.colors.green
                }
            }
            Icon { name: "chevron.right"; size: 14; color: Theme.colors.textSecondary }
        }
    }
}
