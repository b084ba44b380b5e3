import QtQuick
import QtQuick.Layouts
import Ferrow

// One count card: symbol, value and a one-line caption.
Rectangle {
    id: card
    property string icon
    property string value
    property string label
    property color iconColor: Theme.colors.textSecondary
    // False while a new value is being brought in (its 0.2 s change).
    readonly property bool settled: valueText.text === card.value && card.opacity === 1

    implicitHeight: content.implicitHeight + 20
    radius: 10
    color: Theme.colors.cardBackground

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        Icon {
            name: card.icon
            size: 14
            color: card.iconColor
        }
        TitleText {
            id: valueText
            Layout.fillWidth: true
            text: card.value
            font.weight: Font.Bold
            // A compact count in words ("٣٦٥٫٨ مليون", "365,8 Mio.") gets smaller
            // rather than cut on a narrow card.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Behavior on text {
                enabled: !Theme.reduceMotion
                SequentialAnimation {
                    NumberAnimation { target: card; property: "opacity"; to: 0.6; duration: 100; easing.type: Easing.InOutQuad }
                    PropertyAction {}
                    NumberAnimation { target: card; property: "opacity"; to: 1; duration: 100; easing.type: Easing.InOutQuad }
                }
            }
        }
        CaptionText {
            Layout.fillWidth: true
            text: card.label
            font.pixelSize: 10
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
}
