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
            { title: "Ads & Tracking", anchor: "Ads & Tracking", icon: "eye.slash.fill", group: "adsTracking",
              countText: "2/6 enabled", selector: "protectionLevel", selectorTitle: "Protection Level",
              selectorIcon: "shield.fill", hasNoneRow: false, noneSelected: false, selectorHint: "",
              options: [
                  { key: "adsTrackersLight", name: "Light Protection", icon: "shield", countText: "100K", isSelected: false, isRecommended: false },
                  { key: "adsTrackersNormal", name: "Normal Protection", icon: "shield.lefthalf.filled", countText: "250K", isSelected: false, isRecommended: false },
                  { key: "adsTrackersPro", name: "Pro Protection", icon: "shield.fill", countText: "343K", isSelected: true, isRecommended: true },
                  { key: "adsTrackersProPlus", name: "Pro++ Protection", icon: "shield.checkered", countText: "450K", isSelected: false, isRecommended: false },
                  { key: "adsTrackersUltimate", name: "Ultimate Protection", icon: "shield.slash.fill", countText: "800K", isSelected: false, isRecommended: false }
              ],
              rows: [ { key: "popUpAds", name: "Pop-up Ads", summary: "", icon: "rectangle.on.rectangle", isOn: true, isDynamic: false,
                        isDisabled: false, indent: 0, countText: "45K entries", isNew: false, availabilityBadge: "", isAdult: false } ],
              showsExceptionsRow: true, showsDivider: true },
            { title: "Content Filtering", anchor: "Content Filtering", icon: "hand.raised.fill", group: "contentFiltering",
              countText: "1/5 enabled", selector: "gambling", selectorTitle: "Gambling", selectorIcon: "dice.fill",
              hasNoneRow: true, noneSelected: true, selectorHint: "",
              options: [
                  { key: "gambling", name: "Gambling", icon: "dice.fill", countText: "25K", isSelected: false, isRecommended: false },
                  { key: "gamblingMedium", name: "Gambling (Medium)", icon: "dice", countText: "12K", isSelected: false, isRecommended: false }
              ],
              rows: [
                  { key: "adultContent", name: "Adult Content", summary: "", icon: "18.circle.fill", isOn: true, isDynamic: false,
                    isDisabled: false, indent: 0, countText: "1.5M entries", isNew: false, availabilityBadge: "", isAdult: true },
                  { key: "unsafeSearchEngines", name: "Unsafe Search Engines", summary: "Search engines without safe search",
                    icon: "magnifyingglass.circle.fill", isOn: false, isDynamic: true, isDisabled: true, indent: 0,
                    countText: "", isNew: false, availabilityBadge: "V4 only", isAdult: false },
                  { key: "casinoAffiliates", name: "Casino Affiliates", summary: "", icon: "dice.fill",
                    isOn: false, isDynamic: true, isDisabled: false, indent: 0, countText: "", isNew: true,
                    availabilityBadge: "", isAdult: false }
              ],
              showsExceptionsRow: false, showsDivider: true },
            { title: "Social Media", anchor: "Social Media", icon: "person.2.fill", group: "socialMedia",
              countText: "2/6 enabled", selector: "social", allOn: false, otherListed: false, badge: "2 selected",
              platforms: [
                  { key: "facebook", name: "Facebook", icon: "f.circle.fill", isOn: true },
                  { key: "instagram", name: "Instagram", icon: "camera.fill", isOn: true },
                  { key: "snapchat", name: "Snapchat", icon: "camera.aperture", isOn: false },
                  { key: "tiktok", name: "TikTok", icon: "music.note", isOn: false },
                  { key: "twitter", name: "Twitter / X", icon: "bird.fill", isOn: false }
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
