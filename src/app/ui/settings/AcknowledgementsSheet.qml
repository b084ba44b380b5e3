import QtQuick
import Ferrow

// The open-source acknowledgements: one card per entry (name, licence
// badge, description, link without "https://"), the blocklist's licence
// notice, and "Done" (also Escape).
Rectangle {
    id: sheet
    property QtObject about: null
    signal done()

    objectName: "acknowledgementsSheet"
    implicitWidth: 480
    implicitHeight: 520
    radius: 12
    color: Theme.colors.windowBackground
    border.color: Theme.colors.separator
    focus: visible
    Keys.onEscapePressed: sheet.done()

    HeadlineText {
        id: title
        anchors.horizontalCenter: parent.horizontalCenter
        y: 20
        text: qsTr("Open Source Acknowledgments")
        font.pixelSize: 17
    }
    Rectangle { id: topRule; y: title.y + title.height + 12; width: parent.width; height: 1; color: Theme.colors.separator }
    Flickable {
        id: list
        anchors.top: topRule.bottom
        anchors.bottom: bottomRule.top
        width: parent.width
        clip: true
        contentHeight: entries.implicitHeight + 32
        Column {
            id: entries
            x: 16
            y: 16
            width: list.width - 32
            spacing: 16
            Repeater {
                model: sheet.about ? sheet.about.acknowledgements : []
                delegate: Rectangle {
                    required property var modelData
                    width: entries.width
                    height: card.implicitHeight + 24
                    radius: 8
                    color: Theme.colors.controlBackground
                    Column {
                        id: card
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6
                        Item {
                            width: parent.width
                            height: Math.max(name.implicitHeight, badge.height)
                            BodyText {
                                id: name
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.name
                                font.pixelSize: 12
                                font.weight: Font.Medium
                            }
                            Rectangle {
                                id: badge
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: license.implicitWidth + 16
                                height: license.implicitHeight + 6
                                radius: height / 2
                                color: Theme.faded(Theme.colors.accent, 0.12)
                                CaptionText {
                                    id: license
                                    anchors.centerIn: parent
                                    text: modelData.license
                                    font.pixelSize: 10
                                }
                            }
                        }
                        CaptionText {
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: modelData.description
                        }
                        FerrowButton {
                            anchors.left: parent.left
                            visible: modelData.linkText !== ""
                            buttonStyle: "text"
                            text: modelData.linkText
                            onClicked: sheet.about.openAddress(modelData.address)
                        }
                    }
                }
            }
            CaptionText {
                width: entries.width
                topPadding: 4
                wrapMode: Text.WordWrap
                text: sheet.about ? sheet.about.acknowledgementNotice : ""
            }
        }
    }
    Rectangle { id: bottomRule; anchors.bottom: doneButton.top; anchors.bottomMargin: 12; width: parent.width; height: 1; color: Theme.colors.separator }
    FerrowButton {
        id: doneButton
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        buttonStyle: "secondary"
        text: qsTr("Done")
        onClicked: sheet.done()
    }
}
