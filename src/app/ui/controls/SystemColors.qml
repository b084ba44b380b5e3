import QtQuick
import Ferrow

// The platform's named colours, tuned per appearance.
QtObject {
    readonly property bool dark: Theme.dark
    // Deep in the light appearance, bright in the dark one: text in them, and
    // text on them (Theme.onFill), reads at 4.5 : 1.
    readonly property color blue: dark ? "#4fa4ff" : "#005cbf"
    readonly property color green: dark ? "#30d158" : "#1a6e2d"
    readonly property color indigo: dark ? "#9997f1" : "#4b49c2"
    readonly property color orange: dark ? "#ff9f0a" : "#915000"
    readonly property color pink: dark ? "#ff7390" : "#b71339"
    readonly property color purple: dark ? "#da8fff" : "#8542a6"
    readonly property color red: dark ? "#ff756e" : "#b4251a"
    readonly property color teal: dark ? "#40c8e0" : "#0d6982"
    readonly property color yellow: dark ? "#ffd60a" : "#755c00"
    readonly property color cyan: dark ? "#64d2ff" : "#036499"
    readonly property color gray: dark ? "#a2a2a7" : "#616166"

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
