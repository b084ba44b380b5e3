import QtQuick
import QtQuick.Layouts
import Ferrow

// The forms' error banner, plain and with its retry countdown, over a plain
// window: the red texts on their red tint. The countdown is given as the
// application writes it (in the language's digits).
Rectangle {
    id: preview
    objectName: "errorBannerPreview"
    property string countdown
    implicitWidth: 420
    implicitHeight: 180
    color: Theme.colors.windowBackground
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        AccountErrorBanner { message: qsTr("Incorrect email or password.") }
        AccountErrorBanner {
            message: qsTr("Too many sign-in attempts. Your account is temporarily locked.")
            showsCountdown: true
            countdown: preview.countdown
        }
        Item { Layout.fillHeight: true }
    }
}
