import QtQuick
import QtQuick.Layouts
import Ferrow

// An error or success banner: symbol and text in its colour on a 10 % fill.
Rectangle {
    id: banner
    property string text
    property string symbol: "exclamationmark.triangle.fill"
    property color tint: Theme.colors.ferrowError
    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Icon { name: banner.symbol; size: 16; color: banner.tint }
        CaptionText {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: banner.text
            color: banner.tint
        }
    }
}
