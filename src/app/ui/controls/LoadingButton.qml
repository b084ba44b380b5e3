import QtQuick
import Ferrow

// A button that shows a spinner before its label and takes no clicks while
// `isLoading`; the caller sets and clears the flag.
FerrowButton {
    property bool isLoading: false
    showsSpinner: isLoading
    enabled: !isLoading
}
