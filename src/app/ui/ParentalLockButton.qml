import QtQuick
import Ferrow

// Stand-in for the lock-now button of the "Settings unlocked" strip.
FerrowButton {
    property QtObject lockManager: null
    buttonStyle: "text"
    text: qsTr("Lock")
}
