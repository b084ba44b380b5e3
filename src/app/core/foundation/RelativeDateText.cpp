/*
 * Turns the distance between two moments into one phrase with a single, rounded-down count. The
 * span is matched against a table of units running from years to seconds, the first unit it fills
 * supplies the wording, and the phrase is then translated and given its number. The two styles
 * differ in table, in translation context and in how they treat a zero span.
 */
#include "app/core/foundation/RelativeDateText.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdlib>
#include <iterator>

namespace ferrow::app {

namespace {

// The texts stay untranslated in the tables: QT_TRANSLATE_NOOP only marks them for extraction, and
// format() looks them up at run time, so a row's context must match the one format() picks for its
// table. Years and months are fixed at 365 and 30 days.
struct Unit {
    qint64 seconds;
    const char* past;
    const char* future;
};

// Largest first.
const Unit shortUnits[] = {
    {365 * 86400, QT_TRANSLATE_NOOP("DeviceInfo", "%1 yr. ago"), QT_TRANSLATE_NOOP("DeviceInfo", "in %1 yr.")},
    {30 * 86400, QT_TRANSLATE_NOOP("DeviceInfo", "%1 mo. ago"), QT_TRANSLATE_NOOP("DeviceInfo", "in %1 mo.")},
    {7 * 86400, QT_TRANSLATE_NOOP("DeviceInfo", "%1 wk. ago"), QT_TRANSLATE_NOOP("DeviceInfo", "in %1 wk.")},
    {86400, QT_TRANSLATE_NOOP("DeviceInfo", "%1 days ago"), QT_TRANSLATE_NOOP("DeviceInfo", "in %1 days")},
    {3600, QT_TRANSLATE_NOOP("DeviceInfo", "%1 hr. ago"), QT_TRANSLATE_NOOP("DeviceInfo", "in %1 hr.")},
    {60, QT_TRANSLATE_NOOP("DeviceInfo", "%1 min. ago"), QT_TRANSLATE_NOOP("DeviceInfo", "in %1 min.")},
    {1, QT_TRANSLATE_NOOP("DeviceInfo", "%1 sec. ago"), QT_TRANSLATE_NOOP("DeviceInfo", "in %1 sec.")},
};

const Unit abbreviatedUnits[] = {
    {365 * 86400, QT_TRANSLATE_NOOP("RelativeDateText", "%1y ago"), QT_TRANSLATE_NOOP("RelativeDateText", "in %1y")},
    {30 * 86400, QT_TRANSLATE_NOOP("RelativeDateText", "%1mo ago"), QT_TRANSLATE_NOOP("RelativeDateText", "in %1mo")},
    {7 * 86400, QT_TRANSLATE_NOOP("RelativeDateText", "%1w ago"), QT_TRANSLATE_NOOP("RelativeDateText", "in %1w")},
    {86400, QT_TRANSLATE_NOOP("RelativeDateText", "%1d ago"), QT_TRANSLATE_NOOP("RelativeDateText", "in %1d")},
    {3600, QT_TRANSLATE_NOOP("RelativeDateText", "%1h ago"), QT_TRANSLATE_NOOP("RelativeDateText", "in %1h")},
    {60, QT_TRANSLATE_NOOP("RelativeDateText", "%1m ago"), QT_TRANSLATE_NOOP("RelativeDateText", "in %1m")},
    {1, QT_TRANSLATE_NOOP("RelativeDateText", "%1s ago"), QT_TRANSLATE_NOOP("RelativeDateText", "in %1s")},
};

}  // namespace

QString RelativeDateText::format(const QDateTime& moment, const QDateTime& now, Style style) {
    const qint64 seconds = moment.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 span = std::llabs(seconds);
    const char* context = style == Style::shortUnits ? "DeviceInfo" : "RelativeDateText";
    // Only the abbreviated style has a word for a zero span; the short style goes on and gives "0
    // sec. ago", since zero counts as past.
    if (span < 1 && style == Style::abbreviated)
        return QCoreApplication::translate(context, QT_TRANSLATE_NOOP("Ferrow", "now"));
    const Unit* first = style == Style::shortUnits ? std::begin(shortUnits) : std::begin(abbreviatedUnits);
    const Unit* last = style == Style::shortUnits ? std::end(shortUnits) : std::end(abbreviatedUnits);
    // A span of 0 fills no unit, so the seconds row is the preset result.
    const Unit* unit = last - 1;
    for (const Unit* candidate = first; candidate != last; ++candidate) {
        // The first match is the largest unit only while the table stays sorted.
        if (span >= candidate->seconds) {
            unit = candidate;
            break;
        }
    }
    // The remainder is dropped: 10 days (864000 s) match the week row and give 864000 / 604800 =
    // 1, while 360 days miss the year row and give 12 months.
    const qint64 count = span / unit->seconds;
    const char* text = past ? unit->past : unit->future;
    // The day texts spell out a plural, so a count of 1 (86400 to 172799 seconds) needs its own.
    if (style == Style::shortUnits && unit->seconds == 86400 && count == 1) {
        text = past ? QT_TRANSLATE_NOOP("DeviceInfo", "%1 day ago") : QT_TRANSLATE_NOOP("DeviceInfo", "in %1 day");
    }
    return QCoreApplication::translate(context, text).arg(QLocale().toString(count));
}

}  // namespace ferrow::app
