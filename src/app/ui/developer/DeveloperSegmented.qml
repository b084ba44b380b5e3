import QtQuick
import Ferrow

// A segmented picker: one segment per option ({label, value}); `chosen`
// reports a tap on a segment other than the selected one. As many segments
// go on a row as leave room for the longest label; the others go on further
// rows, so that no label is cut short (two cut alike would read the same).
Rectangle {
    id: picker
    property var options: []
    property var value
    signal chosen(var value)

    readonly property real segmentHeight: 22
    // The longest label, as a selected segment draws it.
    readonly property real widestLabel: {
        let widest = 0
        for (let i = 0; i < measures.count; ++i) {
            const label = measures.itemAt(i)
            if (label) widest = Math.max(widest, label.implicitWidth)
        }
        return widest
    }
    readonly property int columns: Math.max(1, Math.min(options.length,
                                                        Math.floor((width - 4) / Math.max(1, widestLabel + 12))))
    readonly property int rows: Math.max(1, Math.ceil(options.length / columns))

    implicitHeight: rows * segmentHeight + 4
    radius: 6
    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)

    Repeater {
        id: measures
        model: picker.options
        CaptionText {
            required property var modelData
            visible: false
            text: modelData.label
            font.weight: Font.Medium
        }
    }

    // Disabled: the labels turn secondary (faded, they would not read).
    Grid {
        anchors.fill: parent
        anchors.margins: 2
        columns: picker.columns
        Repeater {
            model: picker.options
            Rectangle {
                required property var modelData
                readonly property bool selected: modelData.value === picker.value
                width: (picker.width - 4) / picker.columns
                height: picker.segmentHeight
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
