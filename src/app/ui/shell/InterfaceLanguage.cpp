#include "app/ui/shell/InterfaceLanguage.h"

#include <QGuiApplication>
#include <QLocale>

#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

void InterfaceLanguage::apply(const LanguageManager& languages, Localizer& localizer) {
    const QLocale locale = languages.currentLocale();
    // Without a locale of the system's (C), American English.
    QLocale::setDefault(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    const QString code = AppLanguage::languageCode(languages.effectiveLanguage()).value_or(QStringLiteral("en"));
    // The platform lookup first: the in-app change announces itself.
    localizer.setPlatformLanguage(code);
    localizer.setLanguage(code);
    QGuiApplication::setLayoutDirection(languages.layoutDirection());
}

}  // namespace ferrow::app
