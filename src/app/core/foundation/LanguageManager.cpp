/*
 * Holds the chosen language and derives the language, locale and layout direction in effect. The
 * choice is read from the preferences at construction, where a missing or unknown value counts as
 * `system`; setSelectedLanguage() then updates memory, both stored keys and the signals in turn.
 * effectiveLanguage() and layoutDirection() work from the copy in memory, while currentLocale()
 * reads the stored value again.
 */
#include "app/core/foundation/LanguageManager.h"

#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"

namespace ferrow::app {

namespace Keys = PreferenceKeys;

LanguageManager::LanguageManager(Preferences& preferences, QStringList preferredLanguages, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      preferredLanguages_(std::move(preferredLanguages)),
      selected_(AppLanguage::fromRawValue(
                    preferences.stringValue(QString::fromUtf16(Keys::selectedLanguage)).value_or(QString()))
                    .value_or(AppLanguage::system)) {}

void LanguageManager::setSelectedLanguage(AppLanguage::Value language) {
    if (language == selected_) return;
    selected_ = language;
    // Goes out before the preferences are written, so currentLocale() still gives the old locale
    // to a slot here; languageDidChange() follows once both keys are updated.
    emit selectedLanguageChanged();
    preferences_.setString(QString::fromUtf16(Keys::selectedLanguage), AppLanguage::rawValue(language));
    if (auto code = AppLanguage::languageCode(language)) {
        preferences_.setStringList(QString::fromUtf16(Keys::startupLanguages), {*code});
    } else {
        preferences_.remove(QString::fromUtf16(Keys::startupLanguages));
    }
    emit languageDidChange();
    ++refreshTrigger_;
    emit refreshTriggerChanged();
}

// Makes all three attempts on one tag before the next, so a loose match on the first tag beats an
// exact match on the second.
AppLanguage::Value LanguageManager::detect(const QStringList& preferredLanguages) {
    for (const QString& identifier : preferredLanguages) {
        if (auto exact = AppLanguage::fromRawValue(identifier)) return *exact;
        // A regional tag falls back to its first part: "de-AT" is tried as "de". A tag of hyphens
        // alone leaves no pieces and is tried whole.
        const QStringList pieces = identifier.split(u'-', Qt::SkipEmptyParts);
        if (auto first = AppLanguage::fromRawValue(pieces.isEmpty() ? identifier : pieces.first())) return *first;
        if (identifier.startsWith(QLatin1String("zh-Hans")) || identifier.startsWith(QLatin1String("zh-CN"))) {
            return AppLanguage::zhHans;
        }
    }
    return AppLanguage::enUS;
}

AppLanguage::Value LanguageManager::effectiveLanguage() const {
    return selected_ == AppLanguage::system ? detect(preferredLanguages_) : selected_;
}

QLocale LanguageManager::currentLocale() const {
    const auto stored = preferences_.stringValue(QString::fromUtf16(Keys::selectedLanguage));
    if (stored) {
        if (auto language = AppLanguage::fromRawValue(*stored); language && *language != AppLanguage::system) {
            return QLocale(AppLanguage::rawValue(*language));
        }
    }
    return QLocale::system();
}

Qt::LayoutDirection LanguageManager::layoutDirection() const {
    return effectiveLanguage() == AppLanguage::ar ? Qt::RightToLeft : Qt::LeftToRight;
}

std::optional<QString> LanguageManager::startupLanguage(const Preferences& preferences) {
    const auto list = preferences.stringListValue(QString::fromUtf16(Keys::startupLanguages));
    if (!list || list->isEmpty() || list->first().isEmpty()) return std::nullopt;
    return list->first();
}

}  // namespace ferrow::app
