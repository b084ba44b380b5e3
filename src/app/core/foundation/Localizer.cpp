/*
 * Loads one translation catalog per language and answers text lookups from it, with the key itself
 * as the fallback. Two translators are held side by side: the in-app one, which is also installed
 * in the application, and the platform one, which is only asked directly. setLanguage() swaps the
 * in-app translator, brings the shared texts into line and then announces the change, so a slot of
 * languageChanged() finds everything in the new language.
 */
#include "app/core/foundation/Localizer.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/core/foundation/CheckedTranslator.h"
#include "shared/Localization.h"

namespace ferrow::app {

namespace {

bool isEnglish(const QString& code) { return code.isEmpty() || code == QLatin1String("en"); }

QString lookup(const CheckedTranslator* translator, const QString& key) {
    if (!translator) return key;
    const QByteArray utf8 = key.toUtf8();
    const QString text = translator->translate(CheckedTranslator::context, utf8.constData());
    // An empty result means there is no translation, and the key is shown instead.
    return text.isEmpty() ? key : text;
}

}  // namespace

Localizer::Localizer(QString directory, platform::Logger logger, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), logger_(std::move(logger)) {}

Localizer::~Localizer() {
    // The application may already be gone when this runs; if not, it must let go of the translator
    // before the member is destroyed.
    if (appTranslator_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(appTranslator_.get());
}

QString Localizer::fileName(const QString& code) { return QStringLiteral("ferrow_%1.qm").arg(code); }

std::unique_ptr<CheckedTranslator> Localizer::load(const QString& code) const {
    // English has a catalog too: the plural forms of its texts with a count.
    const bool english = isEnglish(code);
    auto translator = std::make_unique<CheckedTranslator>(logger_);
    const QString path = directory_ + QLatin1Char('/') + fileName(english ? QStringLiteral("en") : code);
    // Null covers both a missing and an unreadable catalog. For English this passes without a
    // warning, since the keys are already English.
    if (!QFileInfo::exists(path) || !translator->load(path)) {
        if (!english) logger_.warning("No translations for %s; English texts are used", qPrintable(code));
        return nullptr;
    }
    return translator;
}

void Localizer::setPlatformLanguage(const QString& code) {
    platformTranslator_ = load(code);
    platformLanguage_ = isEnglish(code) ? QStringLiteral("en") : code;
}

void Localizer::setLanguage(const QString& code) {
    const QString normalized = isEnglish(code) ? QStringLiteral("en") : code;
    // language_ starts empty and "" is normalized to "en", so even a first call for English goes
    // through and announces itself.
    if (normalized == language_) return;
    std::unique_ptr<CheckedTranslator> next = load(normalized);
    if (QCoreApplication::instance()) {
        // The old translator is taken out while still alive; the assignment to appTranslator_
        // below destroys it.
        if (appTranslator_) QCoreApplication::removeTranslator(appTranslator_.get());
        if (next) QCoreApplication::installTranslator(next.get());
    }
    appTranslator_ = std::move(next);
    language_ = normalized;
    syncSharedLocalization();
    logger_.info("Interface language: %s", qPrintable(language_));
    emit languageChanged();
}

void Localizer::syncSharedLocalization() const {
    shared::Localization& shared = shared::Localization::shared();
    const std::string code = language_.toStdString();
    // Without a catalog no table is added, but the code is still selected below.
    if (appTranslator_) {
        shared::Localization::Table table;
        for (const auto& [key, english] : shared::Localization::englishTable()) {
            table.emplace(key, lookup(appTranslator_.get(), QString::fromStdString(key)).toStdString());
        }
        shared.addTable(code, std::move(table));
    }
    shared.setSelectedLanguage(code);
}

QString Localizer::localized(const QString& key) const { return lookup(appTranslator_.get(), key); }

QString Localizer::platformLocalized(const QString& key) const { return lookup(platformTranslator_.get(), key); }

QString Localizer::format(const QString& key, const QList<LocalizedFormat::Argument>& arguments) const {
    return LocalizedFormat::format(localized(key), arguments);
}

QString Localizer::platformFormat(const QString& key, const QList<LocalizedFormat::Argument>& arguments) const {
    return LocalizedFormat::format(platformLocalized(key), arguments);
}

}  // namespace ferrow::app
