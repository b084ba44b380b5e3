import QtQuick
import QtQuick.Layouts
import Ferrow

// The lock badge and lock button in each parental state, for a person to
// look at: off (neither), locked (badge), unlocked (button), locking.
Rectangle {
    id: preview
    objectName: "parentalLockControlsPreview"
    property var lockOff: null
    property var lockLocked: null
    property var lockUnlocked: null
    property var lockLocking: null

    implicitWidth: 420
    implicitHeight: 260
    color: Theme.colors.windowBackground

    component Case: RowLayout {
        property string key
        property string label
        property var lock
        spacing: 12
        Text {
            Layout.preferredWidth: 150
            text: parent.label
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodySize
            color: Theme.colors.textSecondary
        }
        ParentalLockIndicator { objectName: parent.key + "Indicator"; lock: parent.lock }
        ParentalLockButton { objectName: parent.key + "Button"; lock: parent.lock }
        Item { Layout.fillWidth: true }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18
        Case { Layout.fillWidth: true; key: "off"; label: qsTr("Off"); lock: preview.lockOff }
        Case { Layout.fillWidth: true; key: "locked"; label: qsTr("On, locked"); lock: preview.lockLocked }
        Case { Layout.fillWidth: true; key: "unlocked"; label: qsTr("On, unlocked"); lock: preview.lockUnlocked }
        Case { Layout.fillWidth: true; key: "locking"; label: qsTr("Locking"); lock: preview.lockLocking }
        Item { Layout.fillHeight: true }
    }
}
