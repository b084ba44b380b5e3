#include "app/core/foundation/LocaleTimeFormat.h"

#include <gtest/gtest.h>

#include <QTime>

#include "app/core/insights/QueryLogListModel.h"
#include "shared/LocalCalendar.h"

using ferrow::app::LocaleTimeFormat;

// Times in lists and on chart axes are written as the chosen locale writes
// them: 24 hours where it counts 24, its own day-period names and digits.
TEST(LocaleTimeFormatTest, TimesFollowTheLocale) {
    struct Case {
        const char* locale;
        const char* withSeconds;  // 05:10:23 in the morning
        const char* hour;         // 08:00
    };
    const Case cases[] = {
        {"en_US", "5:10:23 AM", "8 AM"},
        {"de_DE", "05:10:23", "08"},
        {"en_GB", "05:10:23", "08"},
        {"es_ES", "5:10:23", "8"},
        {"zh_CN", "05:10:23", "08"},
    };
    const QTime morning(5, 10, 23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(locale.toString(morning, LocaleTimeFormat::withSeconds(locale)), QString::fromUtf8(c.withSeconds));
        EXPECT_EQ(locale.toString(QTime(8, 0), LocaleTimeFormat::hourOnly(locale)), QString::fromUtf8(c.hour));
    }
    // Arabic: no Latin day period, the locale's own.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const QString time = arabic.toString(morning, LocaleTimeFormat::withSeconds(arabic));
    EXPECT_FALSE(time.contains(QLatin1String("AM"))) << time.toStdString();
    EXPECT_TRUE(time.contains(arabic.amText())) << time.toStdString();
}

TEST(LocaleTimeFormatTest, QueryLogRowsUseIt) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1700000000);
    EXPECT_EQ(ferrow::app::QueryLogListModel::timeText(ferrow::shared::dateFromUnixSeconds(1700000000), german),
              german.toString(at.time(), QStringLiteral("HH:mm:ss")));
}
