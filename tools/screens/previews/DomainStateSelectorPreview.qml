import QtQuick
import Ferrow

// Override selectors as query-log rows place them: usable, and disabled
// under a parental lock. For the screenshots.
Rectangle {
    implicitWidth: 360
    implicitHeight: 110
    color: Theme.colors.windowBackground
    Column {
        anchors.centerIn: parent
        spacing: 16
        Repeater {
            model: [ { domain: "ads.example.net", disabled: false }, { domain: "cdn.example.org", disabled: true } ]
            delegate: Row {
                spacing: 16
                Text {
                    width: 180
                    text: modelData.domain
                    font.family: "monospace"
                    font.pixelSize: Theme.bodySize
                    color: Theme.colors.textPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
                DomainStateSelector {
                    domain: modelData.domain
                    isDisabled: modelData.disabled
                }
            }
        }
    }
}
