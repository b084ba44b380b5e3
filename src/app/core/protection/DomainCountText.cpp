/*
 * Turns a count into a short localised text by choosing a translated pattern according to size and
 * filling it with the scaled value.
 */
#include "app/core/protection/DomainCountText.h"

#include <QCoreApplication>

#include "app/core/foundation/LocalizedFormat.h"

namespace ferrow::app {

namespace {

// The catalog's form in the application's language (English without a translator).
QString translated(const char* format) { return QCoreApplication::translate("Ferrow", format); }

}  // namespace

QString DomainCountText::compact(int64_t count) {
    // The larger bound is tested first; 1'500'000 gives 1.5 and so "1.5M". Counts below 1'000,
    // zero included, fall through to the plain number.
    if (count >= 1'000'000) {
        return LocalizedFormat::format(translated(QT_TRANSLATE_NOOP("Ferrow", "%.1fM")), {double(count) / 1'000'000});
    }
    if (count >= 1'000) {
        return LocalizedFormat::format(translated(QT_TRANSLATE_NOOP("Ferrow", "%.0fK")), {double(count) / 1'000});
    }
    return LocalizedFormat::number(static_cast<qint64>(count));
}

QString DomainCountText::entries(int64_t count) { return compact(count) + QStringLiteral(" entries"); }

}  // namespace ferrow::app
