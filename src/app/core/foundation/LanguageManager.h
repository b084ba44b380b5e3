#pragma once

#include <QLocale>
#include <QObject>
#include <QStringList>

#include "app/core/foundation/AppLanguage.h"

namespace ferrow::app {

class Preferences;

// The user's interface language: stored as "selectedLanguage", and as the
// one code under "startupLanguages" that the next start loads its
// translations and locale from (removed for `system`). A change posts
// languageDidChange() and raises refreshTrigger; nothing is written at
// construction. Main thread.
class LanguageManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(ferrow::app::AppLanguage::Value selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY
                   selectedLanguageChanged)
    Q_PROPERTY(int refreshTrigger READ refreshTrigger NOTIFY refreshTriggerChanged)
    Q_PROPERTY(Qt::LayoutDirection layoutDirection READ layoutDirection NOTIFY selectedLanguageChanged)
public:
    // `preferredLanguages`: the system's preferred language tags, most preferred first.
    LanguageManager(Preferences& preferences, QStringList preferredLanguages, QObject* parent = nullptr);

    AppLanguage::Value selectedLanguage() const { return selected_; }
    void setSelectedLanguage(AppLanguage::Value language);
    int refreshTrigger() const { return refreshTrigger_; }

    // The choice, or for `system` the first preferred language offered (else enUS).
    AppLanguage::Value effectiveLanguage() const;
    // The explicitly chosen language's locale, else the system's.
    QLocale currentLocale() const;
    // Right to left only for Arabic.
    Qt::LayoutDirection layoutDirection() const;

    static AppLanguage::Value detect(const QStringList& preferredLanguages);
    // The code "startupLanguages" holds, if any (read by the start before anything else).
    static std::optional<QString> startupLanguage(const Preferences& preferences);

signals:
    void selectedLanguageChanged();
    void languageDidChange();
    void refreshTriggerChanged();

private:
    Preferences& preferences_;
    QStringList preferredLanguages_;
    AppLanguage::Value selected_;
    int refreshTrigger_ = 0;
};

}  // namespace ferrow::app
