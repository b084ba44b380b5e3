import QtQuick
import Ferrow

// The "Home" page; later work replaces this stand-in.
PagePlaceholder {
    title: qsTr("Home")
}
