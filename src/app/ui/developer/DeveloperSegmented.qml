import QtQuick
import Ferrow

// A segmented picker: one segment per option ({label, value}); `chosen`
// reports a tap on a segment other than the selected one.
Rectangle {
    id: picker
    property var options: []
    property var value
    signal chosen(var value)

    implicitHeight: 26
    radius: 6
    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    // Disabled: the labels turn secondary (faded, they would not read).
    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: picker.options
            Rectangle {
                required property var modelData
                readonly property bool selected: modelData.value === picker.value
                width: (picker.width - 4) / Math.max(1, picker.options.length)
                height: parent.height
                radius: 5
                color: selected ? (Theme.dark ? Qt.rgba(1, 1, 1, 0.22) : "white") : "transparent"
                CaptionText {
                    anchors.centerIn: parent
                    width: parent.width - 6
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: modelData.label
                    font.weight: parent.selected ? Font.Medium : Font.Normal
                    color: picker.enabled || parent.selected ? Theme.colors.textPrimary : Theme.colors.textSecondary
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: picker.enabled
                    onClicked: if (!parent.selected) picker.chosen(parent.modelData.value)
                }
                FocusRing {
                    enabled: picker.enabled
                    onActivated: if (!parent.selected) picker.chosen(parent.modelData.value)
                }
            }
        }
    }
}
