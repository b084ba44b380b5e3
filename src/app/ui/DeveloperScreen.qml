import QtQuick
import Ferrow

// The "Developer" page; later work replaces this stand-in.
PagePlaceholder {
    title: qsTr("Developer")
}
