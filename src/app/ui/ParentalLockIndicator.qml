import QtQuick
import Ferrow

// Stand-in for the parental-lock indicator of both headers: a lock while
// parental control is on.
Icon {
    property QtObject lockManager: null
    visible: lockManager ? lockManager.isEnabled : false
    name: lockManager && lockManager.isLocked ? "lock.fill" : "lock.open.fill"
    size: 16
    color: Theme.colors.textSecondary
}
