/*
 * Formats numbers for QML texts by the locale and the shared formatting rules. The work lies in
 * sorting loosely typed QML arguments into integers, doubles and strings before LocalizedFormat
 * sees them.
 */
#include "app/ui/controls/NumberText.h"

#include <QLocale>
#include <cmath>

#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/insights/StatisticsShaping.h"

namespace ferrow::app {

QString NumberText::format(const QString& format, const QVariantList& arguments) const {
    QList<LocalizedFormat::Argument> converted;
    for (const QVariant& argument : arguments) {
        switch (argument.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong: converted.append(argument.toLongLong()); break;
            case QMetaType::Double:
            case QMetaType::Float: {
                // JavaScript numbers are doubles: a whole one is a count.
                const double value = argument.toDouble();
                // 3.0 becomes the integer 3, while 2.5, NaN and infinity stay doubles. The limit
                // lies just under 2^53 (about 9.007e15), up to which doubles hold every whole
                // number exactly, and keeps the cast in range.
                if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15) {
                    converted.append(static_cast<qint64>(value));
                } else {
                    converted.append(value);
                }
                break;
            }
            // Everything else goes in as text, so a boolean arrives as "true" or "false".
            default: converted.append(argument.toString()); break;
        }
    }
    return LocalizedFormat::format(format, converted);
}

// Uses the default locale at the time of the call: 1234567 reads "1,234,567" in US English.
QString NumberText::count(qint64 value) const { return QLocale().toString(value); }

QString NumberText::compact(qint64 value) const { return StatisticsShaping::formatNumber(value); }

}  // namespace ferrow::app
