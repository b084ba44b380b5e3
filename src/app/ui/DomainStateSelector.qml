import QtQuick
import Ferrow

// Stand-in for the per-domain allow/auto/block selector; later work
// replaces it. Disabled (and dimmed) while `isDisabled`.
Rectangle {
    property string domain: ""
    property QtObject blocklistManager: null
    property QtObject parentalLockManager: null
    property bool isDisabled: false
    signal error(string message)
    enabled: !isDisabled
    opacity: isDisabled ? 0.5 : 1.0
    implicitWidth: 84
    implicitHeight: 24
    radius: 12
    color: Theme.faded(Theme.colors.textSecondary, 0.08)
}
