import QtQuick
import Ferrow

// The "Activity" page; later work replaces this stand-in.
PagePlaceholder {
    title: qsTr("Activity")
}
