#include "app/core/foundation/LocaleTimeFormat.h"

#include <QRegularExpression>

namespace ferrow::app {

namespace {

// The pattern with every letter of `drop` outside quoted text removed.
QString without(const QString& pattern, const QString& drop) {
    QString kept;
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && drop.contains(c)) continue;
        kept.append(c);
    }
    return kept;
}

}  // namespace

QString LocaleTimeFormat::withSeconds(const QLocale& locale) {
    // The long pattern is the one with seconds; its time zone ('t') goes,
    // with brackets it leaves empty and the spaces beside it.
    QString pattern = without(locale.timeFormat(QLocale::LongFormat), QStringLiteral("t"));
    pattern.remove(QRegularExpression(QStringLiteral("[(\\[]\\s*[)\\]]")));
    pattern = pattern.simplified();
    if (!pattern.contains(u's')) return locale.timeFormat(QLocale::ShortFormat).replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return pattern;
}

QString LocaleTimeFormat::hourOnly(const QLocale& locale) {
    // The short pattern's hour ("h", "HH" …) and its day period, in its order.
    const QString pattern = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression hourToken(QStringLiteral("(h+|H+)"));
    static const QRegularExpression periodToken(QStringLiteral("(AP|ap|A|a)"));
    const QRegularExpressionMatch hour = hourToken.match(pattern);
    const QString hours = hour.hasMatch() ? hour.captured(1) : QStringLiteral("HH");
    const QRegularExpressionMatch period = periodToken.match(pattern);
    if (!period.hasMatch()) return hours;
    return period.capturedStart() < hour.capturedStart() ? period.captured(1) + u' ' + hours
                                                         : hours + u' ' + period.captured(1);
}

}  // namespace ferrow::app
