import QtQuick
import Ferrow

// The platform's named colours, tuned per appearance.
QtObject {
    readonly property bool dark: Theme.dark
    readonly property color blue: dark ? "#0a84ff" : "#007aff"
    readonly property color green: dark ? "#30d158" : "#28a745"
    readonly property color indigo: dark ? "#5e5ce6" : "#5856d6"
    readonly property color orange: dark ? "#ff9f0a" : "#f08c00"
    readonly property color pink: dark ? "#ff375f" : "#ff2d55"
    readonly property color purple: dark ? "#bf5af2" : "#af52de"
    readonly property color red: dark ? "#ff453a" : "#ff3b30"
    readonly property color teal: dark ? "#40c8e0" : "#30b0c7"
    readonly property color yellow: dark ? "#ffd60a" : "#e6b800"
    readonly property color cyan: dark ? "#64d2ff" : "#32ade6"
    readonly property color gray: "#8e8e93"

    function category(key) {
        switch (key) {
        case "adsTrackers": return blue
        case "securityThreats": return red
        case "adultContent": return pink
        case "gambling": return orange
        case "drugs": return purple
        case "piracy": return indigo
        case "socialMedia": return cyan
        case "deviceTrackers": return teal
        case "aiServices": return green
        case "suspiciousDomains": return yellow
        default: return gray
        }
    }
}
