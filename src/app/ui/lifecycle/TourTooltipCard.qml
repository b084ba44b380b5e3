import QtQuick
import QtQuick.Controls
import Ferrow

// The tour's card: step counter, title, message, "Skip" (not on the last
// step) and "Next" or "Done"; 280 wide, as tall as its text.
Rectangle {
    id: card
    // A TourCardItem.
    property QtObject tour: null
    objectName: "tourTooltipCard"
    width: 280
    height: content.implicitHeight + 32
    radius: 12
    color: Theme.dark ? Qt.rgba(0.17, 0.17, 0.18, 0.96) : Qt.rgba(0.98, 0.98, 0.98, 0.96)
    border.color: Theme.colors.separator
    border.width: 0.5
    Accessible.role: Accessible.Dialog
    Accessible.name: tour ? tour.accessibleLabel : ""

    // The card is modal: Tab and Shift+Tab go round its buttons, never to
    // the dimmed controls under it.
    function focusButton(forward) {
        const stops = skipButton.visible ? [skipButton, nextRing] : [nextRing]
        let at = -1
        for (let i = 0; i < stops.length; ++i) {
            if (stops[i].activeFocus) at = i
        }
        const to = at < 0 ? (forward ? 0 : stops.length - 1) : (at + (forward ? 1 : stops.length - 1)) % stops.length
        stops[to].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    // The shadow: black at 15 %, 4 down.
    Rectangle {
        z: -1
        x: 0; y: 4
        width: parent.width; height: parent.height
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.15)
    }

    Column {
        id: content
        x: 16; y: 16
        width: parent.width - 32
        spacing: 12
        CaptionText {
            anchors.left: parent.left
            objectName: "tourCounter"
            text: card.tour ? card.tour.counter : ""
            font.weight: Font.Medium
        }
        HeadlineText {
            objectName: "tourTitle"
            width: parent.width
            wrapMode: Text.WordWrap
            text: card.tour ? card.tour.title : ""
        }
        BodyText {
            objectName: "tourMessage"
            width: parent.width
            wrapMode: Text.WordWrap
            text: card.tour ? card.tour.message : ""
            color: Theme.colors.textSecondary
        }
        Item {
            width: parent.width
            height: nextButton.height
            FerrowButton {
                id: skipButton
                objectName: "tourSkipButton"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: card.tour ? card.tour.showsSkip : false
                buttonStyle: "text"
                textColorRole: "textSecondary"
                text: qsTr("Skip")
                onClicked: card.tour.skip()
                Keys.onTabPressed: (event) => card.focusButton(!(event.modifiers & Qt.ShiftModifier))
                Keys.onBacktabPressed: card.focusButton(false)
            }
            Rectangle {
                id: nextButton
                objectName: "tourNextButton"
                property string text: card.tour ? card.tour.nextTitle : ""
                anchors.right: parent.right
                width: nextLabel.implicitWidth + 40
                height: nextLabel.implicitHeight + 12
                radius: height / 2
                color: Theme.colors.ferrowSage
                Accessible.role: Accessible.Button
                Accessible.name: text
                BodyText {
                    id: nextLabel
                    anchors.centerIn: parent
                    text: nextButton.text
                    font.weight: Font.DemiBold
                    color: Theme.onFill(Theme.colors.ferrowSage)
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.tour.next()
                }
                FocusRing {
                    id: nextRing
                    radius: parent.radius
                    onActivated: card.tour.next()
                    Keys.onTabPressed: (event) => card.focusButton(!(event.modifiers & Qt.ShiftModifier))
                    Keys.onBacktabPressed: card.focusButton(false)
                }
            }
        }
    }
}
