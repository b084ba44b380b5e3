import QtQuick
import QtQuick.Layouts
import Ferrow

// A failed request's message in a red-tinted box, with the retry countdown
// while a deadline lies ahead and a close button when it can be dismissed.
// The message comes from the backend or the service: shown as plain text.
Rectangle {
    id: banner
    property string message: ""
    property bool showsCountdown: false
    property string countdown: ""
    property bool dismissable: true
    signal dismissed()

    objectName: "errorBanner"
    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: Theme.faded(Theme.colors.ferrowError, 0.1)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        Icon { name: "exclamationmark.triangle.fill"; size: 16; color: Theme.colors.ferrowError }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            CaptionText {
                objectName: "errorMessage"
                Layout.fillWidth: true
                text: banner.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.ferrowError
            }
            Row {
                visible: banner.showsCountdown
                spacing: 4
                CaptionText {
                    text: qsTr("Try again in")
                    font.pixelSize: Theme.captionSize - 1
                    color: Theme.colors.ferrowError
                }
                // In the page's face and the language's digits, as every other number.
                CaptionText {
                    objectName: "retryCountdown"
                    text: banner.countdown
                    font.pixelSize: Theme.captionSize - 1
                    color: Theme.colors.ferrowError
                }
            }
        }
        Icon {
            objectName: "dismissErrorButton"
            visible: banner.dismissable
            name: "xmark.circle.fill"
            size: 16
            color: Theme.faded(Theme.colors.ferrowError, 0.7)
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: banner.dismissed() }
            FocusRing { radius: 4; onActivated: banner.dismissed() }
        }
    }
}
