/*
 * Maps each tip screen to a fixed text and back, and builds its preference key by appending that
 * text to a shared prefix, so changing a text also changes the key.
 */
#include "app/core/lifecycle/TipScreen.h"

#include "app/core/foundation/PreferenceKeys.h"

namespace ferrow::app {

QString TipScreen::rawValue(Value screen) {
    switch (screen) {
        case blocklists: return QStringLiteral("blocklists");
        case statistics: return QStringLiteral("statistics");
        case settings: return QStringLiteral("settings");
    }
    return {};
}

std::optional<TipScreen::Value> TipScreen::fromRawValue(const QString& raw) {
    // Unknown or differently cased text falls through to no value.
    for (Value screen : {blocklists, statistics, settings}) {
        if (rawValue(screen) == raw) return screen;
    }
    return std::nullopt;
}

QString TipScreen::defaultsKey(Value screen) {
    return QString::fromUtf16(PreferenceKeys::tipDismissedPrefix) + rawValue(screen);
}

}  // namespace ferrow::app
