import QtQuick
import Ferrow

// The exceptions note over a plain window, for a person to look at.
Rectangle {
    objectName: "exceptionsNotePreview"
    implicitWidth: 560
    implicitHeight: 320
    color: Theme.colors.windowBackground
    ExceptionsNoteAlert { visible: true }
}
