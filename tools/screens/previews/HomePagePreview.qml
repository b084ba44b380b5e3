import QtQuick
import Ferrow

// The home page over stand-in models: three tiles on, the social tile
// partial, the blocklist downloading (the tiles' badges say they start,
// their ticks grey, as HomeTilesModel makes them). For the screenshots and
// page tests.
HomePage {
    id: preview
    property bool downloading: true
    property bool applying: false
    // A new account's step waiting on the account page ("" for none).
    property string signUpPreview: ""

    shell: QtObject {
        property QtObject accountScreen: QtObject { property string signUpStep: preview.signUpPreview }
    }

    tilesModel: QtObject {
        property bool isApplyingChanges: preview.applying
        property bool isCheckingProtection: false
        property bool controlsEnabled: !preview.applying
        property bool showExceptionsNote: false
        property string errorText: ""
        property string statusSymbol: preview.downloading ? "arrow.down.circle" : "checkmark.shield.fill"
        property string statusTitle: preview.downloading ? qsTranslate("Ferrow", "Protection starting") : qsTranslate("Ferrow", "You are protected")
        property string statusSubtitle: preview.downloading ? qsTranslate("Ferrow", "Downloading the blocklist. Blocking begins when it completes.")
                                                            : qsTranslate("Ferrow", "%1 protections active").arg(4)
        property string statusColor: preview.downloading ? "amber" : "sage"
        property string trustedNetworkNote: ""
        property bool isBlocking: !preview.downloading
        // An on tile's badge while the tiles do not block yet.
        function onBadge(text) { return preview.downloading ? qsTranslate("Ferrow", "Starting") : text }
        function onKind(kind) { return preview.downloading ? "off" : kind }
        property var tiles: [
            { key: "threatsAndMalware", title: qsTranslate("Ferrow", "Threats & Malware"), iconName: "exclamationmark.triangle.fill", isOn: true,
              level: 0, levelNames: [qsTranslate("Ferrow", "Mini"), qsTranslate("Ferrow", "Medium"), qsTranslate("Ferrow", "Full")], levelDescriptions: [], colorLight: "#e64d4d",
              colorDark: "#a63333", selectAll: "", badgeText: onBadge(qsTranslate("Ferrow", "Mini")), badgeKind: onKind("on"), accessibleLabel: "" },
            { key: "adultContent", title: qsTranslate("Ferrow", "Adult Content"), iconName: "person.fill", isOn: false, level: -1,
              levelNames: [], levelDescriptions: [], colorLight: "#9959b3", colorDark: "#73388c", selectAll: "",
              badgeText: qsTranslate("Ferrow", "Off"), badgeKind: "off", accessibleLabel: "" },
            { key: "adsAndTracking", title: qsTranslate("Ferrow", "Ads & Tracking"), iconName: "eye.slash.fill", isOn: true, level: 2,
              levelNames: [qsTranslate("Ferrow", "Light"), qsTranslate("Ferrow", "Normal"), qsTranslate("Ferrow", "Pro"), qsTranslate("Ferrow", "Pro++"), qsTranslate("Ferrow", "Ultimate")], levelDescriptions: [], colorLight: "#e68c33",
              colorDark: "#b36626", selectAll: "", badgeText: onBadge(qsTranslate("Ferrow", "Pro")), badgeKind: onKind("on"), accessibleLabel: "" },
            { key: "socialMedia", title: qsTranslate("Ferrow", "Social Media"), iconName: "bubble.left.and.bubble.right.fill", isOn: true,
              level: -1, levelNames: [], levelDescriptions: [], colorLight: "#3399a6", colorDark: "#26737f",
              selectAll: "partial", badgeText: onBadge(qsTranslate("Ferrow", "Blocking %1/%2").arg(3).arg(5)), badgeKind: onKind("partial"), accessibleLabel: "" },
            { key: "gambling", title: qsTranslate("Ferrow", "Gambling"), iconName: "dice.fill", isOn: false, level: -1,
              levelNames: [qsTranslate("Ferrow", "Medium"), qsTranslate("Ferrow", "Full")], levelDescriptions: [], colorLight: "#bf9940", colorDark: "#8c7333",
              selectAll: "", badgeText: qsTranslate("Ferrow", "Off"), badgeKind: "off", accessibleLabel: "" },
            { key: "drugs", title: qsTranslate("Ferrow", "Drugs"), iconName: "cross.vial.fill", isOn: false, level: -1, levelNames: [],
              levelDescriptions: [], colorLight: "#d9b340", colorDark: "#998026", selectAll: "", badgeText: qsTranslate("Ferrow", "Off"),
              badgeKind: "off", accessibleLabel: "" }
        ]
        function screenAppeared() {}
        function toggleTile(key) {}
        function setLevel(index, key) {}
        function chooseSocialNetworks() {}
    }
    statsProvider: QtObject {
        property string blockedText: Number(1284).toLocaleString(Qt.locale(), "f", 0)
        property string totalText: Number(9731).toLocaleString(Qt.locale(), "f", 0)
        property real blockedFraction: 0.132
        function startMonitoring() {}
        function stopMonitoring() {}
    }
}
