import QtQuick
import Ferrow

// The home page over stand-in models: three tiles on, the social tile
// partial, the blocklist downloading. For the screenshots and page tests.
HomePage {
    id: preview
    property bool downloading: true
    property bool applying: false

    tilesModel: QtObject {
        property bool isApplyingChanges: preview.applying
        property bool controlsEnabled: !preview.applying
        property bool showExceptionsNote: false
        property string errorText: ""
        property string statusSymbol: preview.downloading ? "arrow.down.circle" : "checkmark.shield.fill"
        property string statusTitle: preview.downloading ? "Protection starting" : "You are protected"
        property string statusSubtitle: preview.downloading ? "Downloading the blocklist. Blocking begins when it completes."
                                                            : "4 protections active"
        property string statusColor: preview.downloading ? "amber" : "sage"
        property string trustedNetworkNote: ""
        property var tiles: [
            { key: "threatsAndMalware", title: "Threats & Malware", iconName: "exclamationmark.triangle.fill", isOn: true,
              level: 0, levelNames: ["Mini", "Medium", "Full"], levelDescriptions: [], colorLight: "#e64d4d",
              colorDark: "#a63333", selectAll: "", badgeText: "Mini", badgeKind: "on", accessibleLabel: "" },
            { key: "adultContent", title: "Adult Content", iconName: "person.fill", isOn: false, level: -1,
              levelNames: [], levelDescriptions: [], colorLight: "#9959b3", colorDark: "#73388c", selectAll: "",
              badgeText: "Off", badgeKind: "off", accessibleLabel: "" },
            { key: "adsAndTracking", title: "Ads & Tracking", iconName: "eye.slash.fill", isOn: true, level: 2,
              levelNames: ["Light", "Normal", "Pro", "Pro++", "Ultimate"], levelDescriptions: [], colorLight: "#e68c33",
              colorDark: "#b36626", selectAll: "", badgeText: "Pro", badgeKind: "on", accessibleLabel: "" },
            { key: "socialMedia", title: "Social Media", iconName: "bubble.left.and.bubble.right.fill", isOn: true,
              level: -1, levelNames: [], levelDescriptions: [], colorLight: "#3399a6", colorDark: "#26737f",
              selectAll: "partial", badgeText: "Blocking 3/5", badgeKind: "partial", accessibleLabel: "" },
            { key: "gambling", title: "Gambling", iconName: "dice.fill", isOn: false, level: -1,
              levelNames: ["Medium", "Full"], levelDescriptions: [], colorLight: "#bf9940", colorDark: "#8c7333",
              selectAll: "", badgeText: "Off", badgeKind: "off", accessibleLabel: "" },
            { key: "drugs", title: "Drugs", iconName: "cross.vial.fill", isOn: false, level: -1, levelNames: [],
              levelDescriptions: [], colorLight: "#d9b340", colorDark: "#998026", selectAll: "", badgeText: "Off",
              badgeKind: "off", accessibleLabel: "" }
        ]
        function screenAppeared() {}
        function toggleTile(key) {}
        function setLevel(index, key) {}
        function chooseSocialNetworks() {}
    }
    statsProvider: QtObject {
        property string blockedText: "1,284"
        property string totalText: "9,731"
        property real blockedFraction: 0.132
        function startMonitoring() {}
        function stopMonitoring() {}
    }
}
