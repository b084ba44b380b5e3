import QtQuick
import Ferrow

// The blocklists page over stand-in models: the level selector, the social
// card with two networks, content rows (one of the newer format only) and
// both user lists; unlocked or locked. For the screenshots.
BlocklistsPage {
    id: preview
    // Under the parental lock: the selectors and lists inactive, drawn grey.
    property bool lockedPreview: false
    screenModel: QtObject {
        property bool isLocked: preview.lockedPreview
        property bool showExceptionsNote: false
        property string errorText: ""
        property var sections: [
            { title: qsTranslate("Ferrow", "Ads & Tracking"), anchor: "Ads & Tracking", icon: "eye.slash.fill", group: "adsTracking",
              countText: qsTranslate("Ferrow", "%1/%2 enabled").arg(NumberText.count(2)).arg(NumberText.count(6)), selector: "protectionLevel", selectorTitle: qsTranslate("Ferrow", "Protection Level"),
              selectorIcon: "shield.fill", hasNoneRow: false, noneSelected: false, selectorHint: "",
              options: [
                  { key: "adsTrackersLight", name: qsTranslate("Ferrow", "Light Protection"), icon: "shield", countText: NumberText.format(qsTranslate("Ferrow", "%.0fK"), [100]), isSelected: false, isRecommended: false },
                  { key: "adsTrackersNormal", name: qsTranslate("Ferrow", "Normal Protection"), icon: "shield.lefthalf.filled", countText: NumberText.format(qsTranslate("Ferrow", "%.0fK"), [250]), isSelected: false, isRecommended: false },
                  { key: "adsTrackersPro", name: qsTranslate("Ferrow", "Pro Protection"), icon: "shield.fill", countText: NumberText.format(qsTranslate("Ferrow", "%.0fK"), [343]), isSelected: true, isRecommended: true },
                  { key: "adsTrackersProPlus", name: qsTranslate("Ferrow", "Pro++ Protection"), icon: "shield.checkered", countText: NumberText.format(qsTranslate("Ferrow", "%.0fK"), [450]), isSelected: false, isRecommended: false },
                  { key: "adsTrackersUltimate", name: qsTranslate("Ferrow", "Ultimate Protection"), icon: "shield.slash.fill", countText: NumberText.format(qsTranslate("Ferrow", "%.0fK"), [800]), isSelected: false, isRecommended: false }
              ],
              rows: [ { key: "popUpAds", name: qsTranslate("Ferrow", "Pop-up Ads"), summary: "", icon: "rectangle.on.rectangle", isOn: true, isDynamic: false,
                        isDisabled: preview.lockedPreview, indent: 0, countText: qsTranslate("Ferrow", "%1 entries").arg(NumberText.format(qsTranslate("Ferrow", "%.0fK"), [45])), isNew: false, availabilityBadge: "", isAdult: false } ],
              showsExceptionsRow: true, showsDivider: true },
            { title: qsTranslate("Ferrow", "Content Filtering"), anchor: "Content Filtering", icon: "hand.raised.fill", group: "contentFiltering",
              countText: qsTranslate("Ferrow", "%1/%2 enabled").arg(NumberText.count(1)).arg(NumberText.count(5)), selector: "gambling", selectorTitle: qsTranslate("Ferrow", "Gambling"), selectorIcon: "dice.fill",
              hasNoneRow: true, noneSelected: true, selectorHint: "",
              options: [
                  { key: "gambling", name: qsTranslate("Ferrow", "Gambling"), icon: "dice.fill", countText: NumberText.format(qsTranslate("Ferrow", "%.0fK"), [25]), isSelected: false, isRecommended: false },
                  { key: "gamblingMedium", name: qsTranslate("Ferrow", "Gambling (Medium)"), icon: "dice", countText: NumberText.format(qsTranslate("Ferrow", "%.0fK"), [12]), isSelected: false, isRecommended: false }
              ],
              rows: [
                  { key: "adultContent", name: qsTranslate("Ferrow", "Adult Content"), summary: "", icon: "18.circle.fill", isOn: true, isDynamic: false,
                    isDisabled: preview.lockedPreview, indent: 0, countText: qsTranslate("Ferrow", "%1 entries").arg(NumberText.format(qsTranslate("Ferrow", "%.1fM"), [1.5])), isNew: false, availabilityBadge: "", isAdult: true },
                  { key: "unsafeSearchEngines", name: "Unsafe Search Engines", summary: "Search engines without safe search",
                    icon: "magnifyingglass.circle.fill", isOn: false, isDynamic: true, isDisabled: true, indent: 0,
                    countText: "", isNew: false, availabilityBadge: "V4 only", isAdult: false },
                  { key: "casinoAffiliates", name: "Casino Affiliates", summary: "", icon: "dice.fill",
                    isOn: false, isDynamic: true, isDisabled: preview.lockedPreview, indent: 0, countText: "", isNew: true,
                    availabilityBadge: "", isAdult: false }
              ],
              showsExceptionsRow: false, showsDivider: true },
            { title: qsTranslate("Ferrow", "Social Media"), anchor: "Social Media", icon: "person.2.fill", group: "socialMedia",
              countText: qsTranslate("Ferrow", "%1/%2 enabled").arg(NumberText.count(2)).arg(NumberText.count(6)), selector: "social", allOn: false, otherListed: false, badge: qsTranslate("Ferrow", "%1 selected").arg(NumberText.count(2)),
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
