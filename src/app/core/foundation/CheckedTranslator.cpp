/*
 * Looks a text up under the one shared context and returns the translation only when its format
 * placeholders match the source's. A null result makes Qt go on to other translators and finally
 * to the source text.
 */
#include "app/core/foundation/CheckedTranslator.h"

#include "app/core/foundation/LocalizedFormat.h"

namespace ferrow::app {

CheckedTranslator::CheckedTranslator(platform::Logger logger, QObject* parent)
    : QTranslator(parent), logger_(std::move(logger)) {}

QString CheckedTranslator::translate(const char*, const char* sourceText, const char* disambiguation, int n) const {
    if (!sourceText) return {};
    // The unnamed first parameter leaves `context` to mean the class constant.
    const QString translation = QTranslator::translate(context, sourceText, disambiguation, n);
    if (translation.isEmpty()) return {};
    const QString source = QString::fromUtf8(sourceText);
    if (LocalizedFormat::placeholders(translation) == LocalizedFormat::placeholders(source)) return translation;
    // The mutex guards warned_, which this const method changes.
    std::lock_guard lock(mutex_);
    if (!warned_.contains(QByteArray(sourceText))) {
        warned_.insert(QByteArray(sourceText));
        logger_.warning("Translation of \"%s\" to %s ignored: its placeholders differ from the English text",
                        sourceText, qPrintable(language()));
    }
    return {};
}

}  // namespace ferrow::app
