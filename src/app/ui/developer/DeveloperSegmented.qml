import QtQuick
import Ferrow

// A segmented picker: one segment per option ({label, value}); `chosen`
// reports a tap on a segment other than the selected one. The segments
// stand on one row, each as wide as its label and an even share of the
// room left, as long as every label fits whole; only where they cannot
// (a row narrower than the labels) do they go on further rows, as many a
// row as leave room for the longest label, so that no label is cut short
// (two cut alike would read the same).
Rectangle {
    id: picker
    property var options: []
    property var value
    signal chosen(var value)

    readonly property real segmentHeight: 22
    // The least room beside a label in its segment.
    readonly property real labelPadding: 6
    // The labels as a selected segment draws them.
    readonly property var labelWidths: {
        const widths = []
        for (let i = 0; i < measures.count; ++i) {
            const label = measures.itemAt(i)
            widths.push(label ? label.implicitWidth : 0)
        }
        return widths
    }
    readonly property real widestLabel: labelWidths.reduce((widest, w) => Math.max(widest, w), 0)
    readonly property real labelsWidth: labelWidths.reduce((sum, w) => sum + w, 0)
    readonly property bool oneRow: labelsWidth + options.length * labelPadding <= width - 4
    // On one row, the room the labels leave, shared evenly.
    readonly property real share: options.length > 0 ? (width - 4 - labelsWidth) / options.length : 0
    readonly property int columns: oneRow ? Math.max(1, options.length)
        : Math.max(1, Math.min(options.length, Math.floor((width - 4) / Math.max(1, widestLabel + 12))))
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
                required property int index
                readonly property bool selected: modelData.value === picker.value
                width: picker.oneRow ? (picker.labelWidths[index] || 0) + picker.share
                                     : (picker.width - 4) / picker.columns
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
