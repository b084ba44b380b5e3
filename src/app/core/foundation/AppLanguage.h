#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace ferrow::app {

class Localizer;

// The interface languages, in the order of the settings picker.
class AppLanguage {
    Q_GADGET
public:
    enum Value { system, enUS, enAU, enGB, de, zhHans, es, ar };
    Q_ENUM(Value)

    static QList<Value> all();
    // The stored form: "system", "en", "en-AU", "en-GB", "de", "zh-Hans", "es", "ar".
    static QString rawValue(Value language);
    // Exact match of a raw value only.
    static std::optional<Value> fromRawValue(const QString& raw);
    // Each language named in itself; "System Default" through the in-app lookup.
    static QString displayName(Value language, const Localizer* localizer);
    // The translation to load; none for `system`.
    static std::optional<QString> languageCode(Value language);
    // The locale segment of links to the web documentation.
    static QString webLocale(Value language);
};

}  // namespace ferrow::app
