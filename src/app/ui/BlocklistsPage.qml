import QtQuick
import Ferrow

// The "Categories" page; later work replaces this stand-in.
PagePlaceholder {
    title: qsTr("Categories")
}
