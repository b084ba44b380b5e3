import QtQuick
import Ferrow

// A section heading of the settings pages.
CaptionText {
    font.weight: Font.Medium
}
