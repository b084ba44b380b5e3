#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "app/core/foundation/LocalizedFormat.h"
#include "platform/Logger.h"

namespace ferrow::app {

class CheckedTranslator;

// The application's texts: English text as the key, one compiled Qt
// translation (`ferrow_<code>.qm`) per language in `directory`; a text
// without a translation stays English (`ferrow_en.qm` holds only the
// English plural forms of texts with a count). It answers two lookups:
// - localized(): the in-app lookup, in the language chosen in the
//   application; it follows a change at once, and so does qsTr in QML (the
//   translator is installed in the application; views retranslate on
//   languageChanged());
// - platformLocalized(): the platform's lookup (notifications, the
//   connection state's texts), which the application sets to the same
//   language at start and on every change.
// It also keeps shared::Localization (the shared models' texts) on the
// in-app language. Main thread only.
class Localizer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
public:
    static constexpr const char* defaultDirectory = ":/i18n";

    Localizer(QString directory, platform::Logger logger, QObject* parent = nullptr);
    ~Localizer() override;

    // The language of the platform lookup ("en" or empty: English).
    void setPlatformLanguage(const QString& code);
    // The in-app language ("en" or empty: English).
    void setLanguage(const QString& code);

    QString language() const { return language_; }
    QString platformLanguage() const { return platformLanguage_; }

    Q_INVOKABLE QString localized(const QString& key) const;
    QString platformLocalized(const QString& key) const;
    // localized(key) formatted with LocalizedFormat.
    QString format(const QString& key, const QList<LocalizedFormat::Argument>& arguments) const;
    QString platformFormat(const QString& key, const QList<LocalizedFormat::Argument>& arguments) const;

    static QString fileName(const QString& code);

signals:
    void languageChanged();

private:
    std::unique_ptr<CheckedTranslator> load(const QString& code) const;
    void syncSharedLocalization() const;

    QString directory_;
    platform::Logger logger_;
    QString language_;
    QString platformLanguage_;
    std::unique_ptr<CheckedTranslator> appTranslator_;
    std::unique_ptr<CheckedTranslator> platformTranslator_;
};

}  // namespace ferrow::app
