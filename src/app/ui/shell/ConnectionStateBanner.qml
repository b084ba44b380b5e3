import QtQuick
import Ferrow

// The strip under a page while the backend connection is offline or
// degraded: symbol, title, explanation and the time since it began,
// redrawn every 30 s while on screen. While the keyring holding the
// session is locked, a button asks for it to be unlocked again.
Rectangle {
    id: banner
    property QtObject connection: null
    readonly property bool shown: connection ? connection.isShown : false
    readonly property color tint: connection && connection.colorRole !== "" ? Theme.colors[connection.colorRole]
                                                                          : Theme.colors.textSecondary
    objectName: "connectionBanner"
    visible: shown
    implicitHeight: shown ? content.implicitHeight + 20 : 0
    radius: 8
    color: Theme.faded(tint, 0.1)

    onShownChanged: if (connection) { if (shown) connection.bannerShown(); else connection.bannerHidden() }
    Component.onCompleted: if (shown && connection) connection.bannerShown()
    Component.onDestruction: if (shown && connection) connection.bannerHidden()

    Row {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: banner.connection ? banner.connection.symbol : ""
            size: 14
            color: banner.tint
        }
        Column {
            width: parent.width - 14 - elapsed.width - 24
            spacing: 2
            BodyText {
                width: parent.width
                text: banner.connection ? banner.connection.title : ""
                font.pixelSize: 12
                font.weight: Font.Medium
            }
            CaptionText {
                width: parent.width
                wrapMode: Text.WordWrap
                text: banner.connection ? banner.connection.explanation : ""
            }
            Item {
                readonly property bool offered: banner.connection ? banner.connection.offersUnlock : false
                visible: offered
                width: parent.width
                height: offered ? unlockButton.implicitHeight + 6 : 0
                FerrowButton {
                    id: unlockButton
                    objectName: "unlockKeyringButton"
                    y: 6
                    buttonStyle: "secondary"
                    text: qsTr("Unlock Keyring")
                    // Busy while the desktop's prompt is open.
                    readonly property bool unlocking: banner.connection ? banner.connection.isUnlocking : false
                    showsSpinner: unlocking
                    enabled: !unlocking
                    onClicked: banner.connection.askToUnlock()
                }
            }
        }
        MonoText {
            id: elapsed
            anchors.verticalCenter: parent.verticalCenter
            objectName: "connectionElapsed"
            text: banner.connection ? banner.connection.elapsedText : ""
            font.pixelSize: 10
            font.weight: Font.Medium
        }
    }
}
