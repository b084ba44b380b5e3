/*
 * Builds the installed list's summary by giving displaySummary() two callbacks, for the size and
 * the date, each of which makes its QLocale when called, so a changed default locale takes effect
 * at the next call.
 */
#include "app/core/protection/InstalledBlocklistSummary.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace ferrow::app {

QString InstalledBlocklistSummary::abbreviatedDateTime(shared::InstalledBlocklistInfo::Date date) {
    const QLocale locale;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    // Matches the weekday with the spaces and commas on both sides, U+060C being the Arabic comma:
    // "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", then "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("[\\s,\\x{060C}]*dddd[\\s,\\x{060C}]*"));
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(local.date(), pattern) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
}

QString InstalledBlocklistSummary::text(const shared::InstalledBlocklistInfo& info) {
    const shared::InstalledBlocklistInfo::SummaryFormat format{
        [](int64_t bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat).toStdString(); },
        [](shared::InstalledBlocklistInfo::Date date) { return abbreviatedDateTime(date).toStdString(); }};
    return QString::fromStdString(info.displaySummary(format));
}

}  // namespace ferrow::app
