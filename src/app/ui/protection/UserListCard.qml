import QtQuick
import QtQuick.Controls
import Ferrow

// A user list card (block list or allow list): count, field and Add, one
// row per domain with a remove button and a context menu. Text that is no
// domain name is refused with the reason under the field and nothing is sent.
Rectangle {
    id: card
    property string title
    property string caption
    property string placeholder
    property var domains: []
    property color rowColor: Theme.red
    property bool locked: false
    // Returns the refusal text, or an empty value when the domain was taken.
    property var addDomain: function(text) { return "" }
    property var removeDomain: function(domain) {}
    property string message: ""
    property string menuDomain: ""

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.cardBackground

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Item {
            width: parent.width
            height: titleText.implicitHeight
            HeadlineText {
                id: titleText
                anchors.left: parent.left
                text: card.title
            }
            CaptionText {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("%n domains", "", card.domains.length)
            }
        }
        CaptionText {
            anchors.left: parent.left
            text: card.caption
        }
        // Locked: the field and its button inactive, drawn as disabled controls are.
        Row {
            spacing: 8
            width: parent.width
            TextField {
                id: field
                objectName: "domainField"
                width: parent.width - add.width - 8
                placeholderText: card.placeholder
                font.family: "monospace"
                font.pixelSize: Theme.bodySize
                enabled: !card.locked
                onTextChanged: card.message = ""
            }
            Button {
                id: add
                objectName: "addButton"
                text: qsTr("Add")
                enabled: field.text !== "" && !card.locked
                onClicked: {
                    if (field.text.trim() === "" || card.locked) return
                    const refusal = card.addDomain(field.text)
                    if (refusal) {
                        card.message = refusal
                    } else {
                        field.text = ""
                    }
                }
            }
        }
        CaptionText {
            objectName: "fieldMessage"
            visible: card.message !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: card.message
            color: Theme.red
        }
        Column {
            visible: card.domains.length > 0
            width: parent.width
            spacing: 4
            Repeater {
                model: card.domains
                delegate: Rectangle {
                    objectName: "domainRow-" + modelData
                    width: parent.width
                    height: 28
                    radius: 6
                    // Locked: grey rather than faded, the names still read.
                    color: Theme.withAlpha(card.locked ? Theme.colors.textSecondary : card.rowColor, 0.1)
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: {
                            card.menuDomain = modelData
                            rowMenu.popup()
                        }
                    }
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        font.family: "monospace"
                        font.pixelSize: Theme.captionSize
                        color: card.locked ? Theme.colors.textSecondary : Theme.colors.textPrimary
                    }
                    Item {
                        objectName: "removeButton-" + modelData
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        width: 24
                        height: 24
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Remove Domain")
                        Icon { anchors.centerIn: parent; name: "trash"; size: 14; color: card.locked ? Theme.colors.textSecondary : card.rowColor }
                        TapHandler {
                            enabled: !card.locked
                            onTapped: card.removeDomain(modelData)
                        }
                        FocusRing {
                            radius: 4
                            enabled: !card.locked
                            onActivated: card.removeDomain(modelData)
                        }
                    }
                }
            }
        }
    }
    // A row's context menu: one destructive item.
    Menu {
        id: rowMenu
        MenuItem {
            id: removeItem
            objectName: "removeDomainMenuItem"
            text: qsTr("Remove Domain")
            enabled: !card.locked
            onTriggered: card.removeDomain(card.menuDomain)
            contentItem: Row {
                spacing: 8
                opacity: removeItem.enabled ? 1 : 0.5
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "trash"
                    size: 14
                    color: Theme.red
                }
                BodyText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: removeItem.text
                    color: Theme.red
                }
            }
        }
    }
}
