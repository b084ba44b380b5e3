import QtQuick
import QtQuick.Layouts
import Ferrow

// Every colour, type size and a few symbols of the theme, for a person (and
// the tests) to look at in both appearances.
Rectangle {
    id: root
    objectName: "gallery"
    implicitWidth: 900
    implicitHeight: 700
    color: Theme.colors.windowBackground

    component Swatch: Column {
        property string label
        property color swatch
        spacing: 4
        width: 120
        Rectangle {
            width: 120
            height: 36
            radius: 6
            color: parent.swatch
            border.color: Theme.colors.separator
            border.width: 1
        }
        Text {
            width: 120
            text: parent.label
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.captionSize
            color: Theme.colors.textSecondary
        }
    }

    component Chip: Rectangle {
        property string label
        property color fill
        property color textColor: Theme.onFill(fill)
        implicitWidth: chipText.implicitWidth + 28
        implicitHeight: 32
        radius: 8
        color: fill
        Text {
            id: chipText
            anchors.centerIn: parent
            text: parent.label
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            font.weight: Font.DemiBold
            color: parent.textColor
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        RowLayout {
            spacing: 10
            Icon { name: "shield.fill"; size: 28; color: Theme.colors.sage }
            Text {
                text: "Ferrow"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.titleSize
                font.weight: Font.Bold
                color: Theme.colors.textPrimary
            }
            Text {
                Layout.leftMargin: 8
                text: Theme.dark ? qsTr("Dark appearance") : qsTr("Light appearance")
                font.family: Theme.fontFamily
                font.pixelSize: Theme.bodySize
                color: Theme.colors.textSecondary
            }
        }

        Text {
            text: qsTr("Brand colours")
            font.family: Theme.fontFamily
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.colors.textPrimary
        }
        GridLayout {
            columns: 6
            columnSpacing: 16
            rowSpacing: 10
            Swatch { label: "navy"; swatch: Theme.colors.navy }
            Swatch { label: "sage"; swatch: Theme.colors.sage }
            Swatch { label: "powder"; swatch: Theme.colors.powder }
            Swatch { label: "ice"; swatch: Theme.colors.ice }
            Swatch { label: "coral"; swatch: Theme.colors.coral }
            Swatch { label: "sand"; swatch: Theme.colors.sand }
            Swatch { label: "rose"; swatch: Theme.colors.rose }
            Swatch { label: "disabledGray"; swatch: Theme.colors.disabledGray }
            Swatch { label: "moss"; swatch: Theme.colors.moss }
            Swatch { label: "green"; swatch: Theme.colors.green }
            Swatch { label: "greenDark"; swatch: Theme.colors.greenDark }
            Swatch { label: "red"; swatch: Theme.colors.red }
            Swatch { label: "redDark"; swatch: Theme.colors.redDark }
            Swatch { label: "redDarker"; swatch: Theme.colors.redDarker }
            Swatch { label: "slate"; swatch: Theme.colors.slate }
            Swatch { label: "slateDark"; swatch: Theme.colors.slateDark }
            Swatch { label: "ferrowBlocked"; swatch: Theme.colors.ferrowBlocked }
            Swatch { label: "systemAccent"; swatch: Theme.colors.systemAccent }
        }

        Text {
            text: qsTr("States")
            font.family: Theme.fontFamily
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.colors.textPrimary
        }
        Flow {
            Layout.fillWidth: true
            spacing: 10
            Chip { label: qsTr("Primary"); fill: Theme.colors.ferrowSage }
            Chip { label: qsTr("Hovered"); fill: Theme.colors.ferrowSageHover }
            Chip { label: qsTr("Pressed"); fill: Theme.colors.ferrowSagePressed }
            Chip { label: qsTr("Destructive"); fill: Theme.colors.ferrowDestructive }
            Chip { label: qsTr("Warning"); fill: Theme.colors.ferrowWarning }
            Chip { label: qsTr("Error"); fill: Theme.colors.ferrowError }
            Chip { label: qsTr("Disabled"); fill: Theme.colors.ferrowDisabled }
            Chip { label: qsTr("Secondary"); fill: Theme.colors.controlBackground; textColor: Theme.colors.navy }
        }

        Rectangle {
            id: card
            objectName: "card"
            Layout.fillWidth: true
            Layout.preferredHeight: 150
            radius: Theme.cornerRadius
            color: Theme.colors.cardBackground

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 6
                RowLayout {
                    spacing: 14
                    Icon { name: "eye.slash.fill"; color: Theme.colors.coral }
                    Icon { name: "shield.fill"; color: Theme.colors.sage }
                    Icon { name: "exclamationmark.triangle.fill"; color: Theme.colors.sand }
                    Icon { name: "chart.bar.fill"; color: Theme.colors.navy }
                    Icon { name: "list.bullet" }
                    Icon { name: "person.crop.circle" }
                    Icon { name: "gearshape" }
                    Icon { name: "info.circle"; color: Theme.colors.textSecondary }
                }
                Text {
                    text: qsTr("Card title")
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                    color: Theme.colors.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Body text on the card background. Secondary and tertiary texts follow.")
                    wrapMode: Text.WordWrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.bodySize
                    color: Theme.colors.textPrimary
                }
                Text {
                    text: qsTr("Secondary text")
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.captionSize
                    color: Theme.colors.textSecondary
                }
                Text {
                    text: qsTr("Tertiary text")
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.captionSize
                    color: Theme.colors.textTertiary
                }
            }
        }

        Item { Layout.fillHeight: true }
    }
}
