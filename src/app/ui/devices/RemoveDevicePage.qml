import QtQuick
import QtQuick.Layouts
import Ferrow

// Confirming the removal of one device. `form` is a RemoveDeviceForm. The
// page fades to a translucent success layer once the device is gone; back,
// Escape and the buttons rest while the removal runs and after it.
FocusScope {
    id: holder
    objectName: "removeDevicePage"
    property QtObject form: null
    property QtObject screen: null
    property int entry: 0
    readonly property bool done: form ? form.showSuccess : false
    readonly property bool current: form ? form.isCurrent : false
    implicitWidth: 560
    implicitHeight: 620

    AccountFormPage {
        id: page
        anchors.fill: parent
        form: holder.form
        screen: holder.screen
        entry: holder.entry
        focus: true
        title: qsTr("Remove Device")
        backDisabled: holder.form ? !holder.form.canRemove : true
        opacity: holder.done ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 250; easing.type: Easing.InOutQuad } }

        Icon {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            name: "exclamationmark.triangle.fill"
            size: 48
            color: Theme.amber
        }
        HeadlineText {
            objectName: "removeHeading"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: holder.current ? qsTr("Remove This Device?") : qsTr("Remove Device?")
            font.pixelSize: 18
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            CaptionText {
                text: qsTr("Device")
                font.weight: Font.Medium
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: card.implicitHeight + 24
                radius: 8
                color: Theme.colors.cardBackground
                RowLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    Icon {
                        name: "laptopcomputer"
                        size: 24
                        color: holder.current ? Theme.colors.ferrowSage : Theme.colors.textSecondary
                    }
                    BodyText {
                        objectName: "deviceName"
                        Layout.maximumWidth: card.width - 120
                        text: holder.form ? holder.form.deviceName : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.weight: Font.Medium
                    }
                    Rectangle {
                        visible: holder.current
                        implicitWidth: badge.implicitWidth + 12
                        implicitHeight: badge.implicitHeight + 4
                        radius: 4
                        color: Theme.faded(Theme.colors.ferrowSage, 0.15)
                        CaptionText {
                            id: badge
                            anchors.centerIn: parent
                            text: qsTr("Current")
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: Theme.colors.ferrowSage
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
        AccountErrorBanner {
            visible: holder.form ? holder.form.hasError : false
            message: holder.form ? holder.form.errorMessage : ""
            onDismissed: holder.form.dismissError()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            FerrowButton {
                objectName: "removeButton"
                Layout.fillWidth: true
                buttonStyle: "destructive"
                showsSpinner: holder.form ? holder.form.isLoading : false
                text: holder.form && holder.form.isLoading ? qsTr("Removing...") : qsTr("Remove Device")
                enabled: holder.form ? holder.form.canRemove : false
                onClicked: holder.form.remove()
            }
            FerrowButton {
                objectName: "cancelButton"
                Layout.fillWidth: true
                buttonStyle: "secondary"
                text: qsTr("Cancel")
                enabled: holder.form ? holder.form.canRemove : false
                onClicked: page.call("onBack")
            }
        }
    }
    Rectangle {
        objectName: "removedOverlay"
        anchors.fill: parent
        visible: opacity > 0
        opacity: holder.done ? 1 : 0
        color: Theme.faded(Theme.colors.windowBackground, 0.85)
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 250; easing.type: Easing.InOutQuad } }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 16
            Icon { Layout.alignment: Qt.AlignHCenter; name: "checkmark.circle.fill"; size: 64; color: Theme.colors.ferrowSage }
            HeadlineText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Device Removed")
            }
        }
    }
}
