import QtQuick
import QtQuick.Layouts
import Ferrow

// The registration's opt-in for product e-mails: a check box beside a title
// and an explanation. Only the box reacts; the owner flips the value on
// `toggled`. Grey throughout while `disabled`.
RowLayout {
    id: row
    property bool isOptedIn: false
    property bool disabled: false
    signal toggled()
    readonly property color neutralGrey: Theme.colors.ferrowDisabled
    readonly property color textColor: disabled ? neutralGrey : Theme.colors.textSecondary
    Layout.fillWidth: true
    Layout.topMargin: 4
    Layout.bottomMargin: 4
    spacing: 10

    Icon {
        objectName: "marketingCheckBox"
        Layout.alignment: Qt.AlignTop
        name: row.isOptedIn ? "checkmark.square.fill" : "square"
        size: 18
        color: row.disabled ? row.neutralGrey : row.isOptedIn ? Theme.colors.ferrowSage : Theme.colors.textSecondary
        Accessible.role: Accessible.CheckBox
        Accessible.name: qsTr("Marketing emails")
        Accessible.description: qsTr("Toggle to receive product update emails")
        // Its value is the checked state, which the tool reads out in its own language.
        Accessible.checkable: true
        Accessible.checked: row.isOptedIn
        Accessible.onPressAction: if (!row.disabled) row.toggled()
        Accessible.onToggleAction: if (!row.disabled) row.toggled()
        MouseArea {
            anchors.fill: parent
            enabled: !row.disabled
            cursorShape: Qt.PointingHandCursor
            onClicked: row.toggled()
        }
        FocusRing {
            radius: 4
            enabled: !row.disabled
            onActivated: row.toggled()
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        BodyText {
            objectName: "marketingTitle"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Keep me updated on new features and improvements")
            Accessible.name: text
            color: row.textColor
        }
        CaptionText {
            objectName: "marketingExplanation"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("We'll only send occasional updates. You can change this anytime in Settings.")
            Accessible.name: text
            color: row.textColor
        }
    }
}
