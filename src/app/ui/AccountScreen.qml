import QtQuick
import Ferrow

// The "Account" page; later work replaces this stand-in.
PagePlaceholder {
    title: qsTr("Account")
}
