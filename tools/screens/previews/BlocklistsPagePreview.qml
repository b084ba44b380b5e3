import QtQuick
import Ferrow

// The blocklists page over stand-in models: the level selector, the social
// card with two networks, content rows (one of the newer format only) and
// both user lists. For the screenshots.
BlocklistsPage {
    id: preview
    screenModel: QtObject {
        property bool isLocked: false
        property bool showExceptionsNote: false
        property string errorText: ""
        property var sections: [
            { title: qsTranslate("Ferrow", "Ads & Tracking"), anchor: "Ads & Tracking", icon: "eye.slash.fill", group: "adsTracking",
              countText: qsTranslate("Ferrow", "%1/%2 enabled").arg(2).arg(6), selector: "protectionLevel", selectorTitle: qsTranslate("Ferrow", "Protection Level"),
              selectorIcon: "shield.fill", hasNoneRow: false, noneSelected: false, selectorHint: "",
              options: [
                  { key: "adsTrackersLight", name: qsTranslate("Ferrow", "Light Protection"), icon: "shield", countText: "100K", isSelected: false, isRecommended: false },
                  { key: "adsTrackersNormal", name: qsTranslate("Ferrow", "Normal Protection"), icon: "shield.lefthalf.filled", countText: "250K", isSelected: false, isRecommended: false },
                  { key: "adsTrackersPro", name: qsTranslate("Ferrow", "Pro Protection"), icon: "shield.fill", countText: "343K", isSelected: true, isRecommended: true },
                  { key: "adsTrackersProPlus", name: qsTranslate("Ferrow", "Pro++ Protection"), icon: "shield.checkered", countText: "450K", isSelected: false, isRecommended: false },
                  { key: "adsTrackersUltimate", name: qsTranslate("Ferrow", "Ultimate Protection"), icon: "shield.slash.fill", countText: "800K", isSelected: false, isRecommended: false }
              ],
              rows: [ { key: "popUpAds", name: "Pop-up Ads", summary: "", icon: "rectangle.on.rectangle", isOn: true, isDynamic: false,
                        isDisabled: false, indent: 0, countText: "45K entries", isNew: false, availabilityBadge: "", isAdult: false } ],
              showsExceptionsRow: true, showsDivider: true },
            { title: qsTranslate("Ferrow", "Content Filtering"), anchor: "Content Filtering", icon: "hand.raised.fill", group: "contentFiltering",
              countText: qsTranslate("Ferrow", "%1/%2 enabled").arg(1).arg(5), selector: "gambling", selectorTitle: qsTranslate("Ferrow", "Gambling"), selectorIcon: "dice.fill",
              hasNoneRow: true, noneSelected: true, selectorHint: "",
              options: [
                  { key: "gambling", name: qsTranslate("Ferrow", "Gambling"), icon: "dice.fill", countText: "25K", isSelected: false, isRecommended: false },
                  { key: "gamblingMedium", name: qsTranslate("Ferrow", "Gambling (Medium)"), icon: "dice", countText: "12K", isSelected: false, isRecommended: false }
              ],
              rows: [
                  { key: "adultContent", name: qsTranslate("Ferrow", "Adult Content"), summary: "", icon: "18.circle.fill", isOn: true, isDynamic: false,
                    isDisabled: false, indent: 0, countText: "1.5M entries", isNew: false, availabilityBadge: "", isAdult: true },
                  { key: "unsafeSearchEngines", name: "Unsafe Search Engines", summary: "Search engines without safe search",
                    icon: "magnifyingglass.circle.fill", isOn: false, isDynamic: true, isDisabled: true, indent: 0,
                    countText: "", isNew: false, availabilityBadge: "V4 only", isAdult: false },
                  { key: "casinoAffiliates", name: "Casino Affiliates", summary: "", icon: "dice.fill",
                    isOn: false, isDynamic: true, isDisabled: false, indent: 0, countText: "", isNew: true,
                    availabilityBadge: "", isAdult: false }
              ],
              showsExceptionsRow: false, showsDivider: true },
            { title: qsTranslate("Ferrow", "Social Media"), anchor: "Social Media", icon: "person.2.fill", group: "socialMedia",
              countText: qsTranslate("Ferrow", "%1/%2 enabled").arg(2).arg(6), selector: "social", allOn: false, otherListed: false, badge: "2 selected",
              platforms: [
                  { key: "facebook", name: qsTranslate("Ferrow", "Facebook"), icon: "f.circle.fill", isOn: true },
                  { key: "instagram", name: qsTranslate("Ferrow", "Instagram"), icon: "camera.fill", isOn: true },
                  { key: "snapchat", name: qsTranslate("Ferrow", "Snapchat"), icon: "camera.aperture", isOn: false },
                  { key: "tiktok", name: qsTranslate("Ferrow", "TikTok"), icon: "music.note", isOn: false },
                  { key: "twitter", name: qsTranslate("Ferrow", "Twitter / X"), icon: "bird.fill", isOn: false }
              ],
              rows: [], showsExceptionsRow: false, showsDivider: false }
        ]
        function appear() {}
        function toggleCategory(key, on) {}
        function chooseExclusive(selector, key) {}
    }
    blocklistManager: QtObject {
        property var blocklist: ["ads.example.net", "tracker.example.com"]
        property var allowlist: ["cdn.example.org"]
        function addToBlocklistText(text) { return "" }
        function addToAllowlistText(text) { return "" }
        function removeBlockedDomain(domain) {}
        function removeAllowedDomain(domain) {}
    }
}
