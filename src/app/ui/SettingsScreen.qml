import QtQuick
import Ferrow

// The "Settings" page; later work replaces this stand-in.
PagePlaceholder {
    title: qsTr("Settings")
}
