import QtQuick
import Ferrow

// The "Logs" page; later work replaces this stand-in.
PagePlaceholder {
    title: qsTr("Logs")
}
