#pragma once

#include <QLocale>
#include <QString>

namespace ferrow::app {

// Time patterns in a locale's own style, for times shown in lists and on
// chart axes: 12- or 24-hour, its separators and day-period names.
struct LocaleTimeFormat {
    // Hours, minutes and seconds, without a time zone ("h:mm:ss AP" in
    // American English, "HH:mm:ss" in German).
    static QString withSeconds(const QLocale& locale);
    // The hour alone ("h AP" where the locale counts 12 hours, else "HH").
    static QString hourOnly(const QLocale& locale);
};

}  // namespace ferrow::app
