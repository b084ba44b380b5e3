#include "app/core/protection/ProtectionTile.h"

namespace ferrow::app {

using C = shared::BlocklistCategory;

const std::vector<ProtectionTile>& ProtectionTile::allCases() {
    static const std::vector<ProtectionTile> all = {threatsAndMalware, adultContent, adsAndTracking,
                                                    socialMedia,       gambling,     drugs};
    return all;
}

std::optional<ProtectionTile> ProtectionTile::fromRawValue(std::string_view text) {
    for (ProtectionTile tile : allCases()) {
        if (tile.rawValue() == text) return tile;
    }
    return std::nullopt;
}

std::string_view ProtectionTile::rawValue() const {
    switch (value_) {
        case threatsAndMalware: return "threatsAndMalware";
        case adultContent: return "adultContent";
        case adsAndTracking: return "adsAndTracking";
        case socialMedia: return "socialMedia";
        case gambling: return "gambling";
        case drugs: return "drugs";
    }
    return {};
}

const char* ProtectionTile::title() const {
    switch (value_) {
        case threatsAndMalware: return QT_TRANSLATE_NOOP("Ferrow", "Threats & Malware");
        case adultContent: return QT_TRANSLATE_NOOP("Ferrow", "Adult Content");
        case adsAndTracking: return QT_TRANSLATE_NOOP("Ferrow", "Ads & Tracking");
        case socialMedia: return QT_TRANSLATE_NOOP("Ferrow", "Social Media");
        case gambling: return QT_TRANSLATE_NOOP("Ferrow", "Gambling");
        case drugs: return QT_TRANSLATE_NOOP("Ferrow", "Drugs");
    }
    return "";
}

const char* ProtectionTile::iconName() const {
    switch (value_) {
        case threatsAndMalware: return "exclamationmark.triangle.fill";
        case adultContent: return "person.fill";
        case adsAndTracking: return "eye.slash.fill";
        case socialMedia: return "bubble.left.and.bubble.right.fill";
        case gambling: return "dice.fill";
        case drugs: return "cross.vial.fill";
    }
    return "";
}

ProtectionTile::Rgb ProtectionTile::color(bool dark) const {
    switch (value_) {
        case threatsAndMalware: return dark ? Rgb{0.65, 0.2, 0.2} : Rgb{0.9, 0.3, 0.3};
        case adultContent: return dark ? Rgb{0.45, 0.22, 0.55} : Rgb{0.6, 0.35, 0.7};
        case adsAndTracking: return dark ? Rgb{0.7, 0.4, 0.15} : Rgb{0.9, 0.55, 0.2};
        case socialMedia: return dark ? Rgb{0.15, 0.45, 0.5} : Rgb{0.2, 0.6, 0.65};
        case gambling: return dark ? Rgb{0.55, 0.45, 0.2} : Rgb{0.75, 0.6, 0.25};
        case drugs: return dark ? Rgb{0.6, 0.5, 0.15} : Rgb{0.85, 0.7, 0.25};
    }
    return {0, 0, 0};
}

std::vector<const char*> ProtectionTile::levelNames() const {
    switch (value_) {
        case threatsAndMalware:
            return {QT_TRANSLATE_NOOP("Ferrow", "Mini"), QT_TRANSLATE_NOOP("Ferrow", "Medium"),
                    QT_TRANSLATE_NOOP("Ferrow", "Full")};
        case adsAndTracking:
            return {QT_TRANSLATE_NOOP("Ferrow", "Light"), QT_TRANSLATE_NOOP("Ferrow", "Normal"),
                    QT_TRANSLATE_NOOP("Ferrow", "Pro"), QT_TRANSLATE_NOOP("Ferrow", "Pro++"),
                    QT_TRANSLATE_NOOP("Ferrow", "Ultimate")};
        case gambling: return {QT_TRANSLATE_NOOP("Ferrow", "Medium"), QT_TRANSLATE_NOOP("Ferrow", "Full")};
        default: return {};
    }
}

std::vector<const char*> ProtectionTile::levelDescriptions() const {
    switch (value_) {
        case threatsAndMalware:
            return {QT_TRANSLATE_NOOP("Ferrow", "Basic threat protection - essential security"),
                    QT_TRANSLATE_NOOP("Ferrow", "Standard threat protection - balanced coverage"),
                    QT_TRANSLATE_NOOP("Ferrow", "Maximum threat protection - comprehensive blocking")};
        case adsAndTracking:
            return {QT_TRANSLATE_NOOP("Ferrow", "Basic blocking - minimal impact on browsing"),
                    QT_TRANSLATE_NOOP("Ferrow", "Standard blocking - good balance of protection"),
                    QT_TRANSLATE_NOOP("Ferrow", "Enhanced blocking - may affect some sites"),
                    QT_TRANSLATE_NOOP("Ferrow", "Aggressive blocking - stronger protection"),
                    QT_TRANSLATE_NOOP("Ferrow", "Maximum blocking - may break some sites")};
        case gambling:
            return {QT_TRANSLATE_NOOP("Ferrow", "Blocks major gambling sites"),
                    QT_TRANSLATE_NOOP("Ferrow", "Blocks all gambling content")};
        default: return {};
    }
}

std::vector<C> ProtectionTile::levelCategories() const {
    switch (value_) {
        case threatsAndMalware: return {C::threatIntelligenceMini, C::threatIntelligenceMedium, C::threatIntelligence};
        case adsAndTracking:
            return {C::adsTrackersLight, C::adsTrackersNormal, C::adsTrackersPro, C::adsTrackersProPlus,
                    C::adsTrackersUltimate};
        case gambling: return {C::gamblingMedium, C::gambling};
        default: return {};
    }
}

int ProtectionTile::defaultLevelIndex() const {
    switch (value_) {
        case threatsAndMalware: return 0;
        case adsAndTracking: return 2;
        case gambling: return 1;
        default: return 0;
    }
}

std::vector<C> ProtectionTile::baseCategories() const {
    if (value_ == threatsAndMalware) return {C::malwarePhishing};
    return {};
}

std::vector<C> ProtectionTile::fixedCategories() const {
    if (value_ == adultContent) return {C::adultContent};
    if (value_ == drugs) return {C::drugs};
    return {};
}

}  // namespace ferrow::app
