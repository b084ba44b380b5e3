/*
 * Maps a language to its stored code, display name, translation code and web locale. rawValue() is
 * the base table: fromRawValue() searches it in reverse, languageCode() returns it for all but
 * `system`, and webLocale() falls back to it after two exceptions.
 */
#include "app/core/foundation/AppLanguage.h"

#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

// fromRawValue() finds just what this list holds, so a new enum value has to be added here as well
// as to the switches.
QList<AppLanguage::Value> AppLanguage::all() { return {system, enUS, enAU, enGB, de, zhHans, es, ar}; }

QString AppLanguage::rawValue(Value language) {
    switch (language) {
        case system: return QStringLiteral("system");
        case enUS: return QStringLiteral("en");
        case enAU: return QStringLiteral("en-AU");
        case enGB: return QStringLiteral("en-GB");
        case de: return QStringLiteral("de");
        case zhHans: return QStringLiteral("zh-Hans");
        case es: return QStringLiteral("es");
        case ar: return QStringLiteral("ar");
    }
    return {};
}

// The comparison is case-sensitive: "en-au" gives nullopt, and so does "en-US", since enUS is
// stored as "en".
std::optional<AppLanguage::Value> AppLanguage::fromRawValue(const QString& raw) {
    for (Value language : all()) {
        if (rawValue(language) == raw) return language;
    }
    return std::nullopt;
}

// A null localizer is allowed and leaves the English text for `system`; the other names are never
// looked up.
QString AppLanguage::displayName(Value language, const Localizer* localizer) {
    switch (language) {
        case system:
            return localizer ? localizer->localized(QStringLiteral("System Default")) : QStringLiteral("System Default");
        case enUS: return QStringLiteral("English (US)");
        case enAU: return QStringLiteral("English (Australia)");
        case enGB: return QStringLiteral("English (UK)");
        case de: return QStringLiteral("Deutsch");
        case zhHans: return QStringLiteral("简体中文");
        case es: return QStringLiteral("Español");
        case ar: return QStringLiteral("العربية");
    }
    return {};
}

std::optional<QString> AppLanguage::languageCode(Value language) {
    if (language == system) return std::nullopt;
    return rawValue(language);
}

QString AppLanguage::webLocale(Value language) {
    switch (language) {
        case system: return QStringLiteral("en-AU");
        case enUS: return QStringLiteral("en-US");
        default: return rawValue(language);
    }
}

}  // namespace ferrow::app
