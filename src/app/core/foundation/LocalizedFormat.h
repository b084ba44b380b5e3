#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace ferrow::app {

// The application's one printf-style formatter for localized texts:
// "%@" (text), "%d" "%ld" "%lld" (whole numbers), "%f" and "%.Nf" (floating
// point, rounded as the C library rounds: 0.5 -> "0", 1.5 -> "2") and "%%".
// Numbers are written by the rules of the application's locale (set from the
// chosen language): its digits, minus sign and decimal point ("٣٥٫٧" in
// Arabic, "1,5" in German), without group separators. Arguments are taken in
// order; a number given to "%@" is written as "%d" or "%f" writes it, a text
// given to a number form as is. A placeholder without an argument, or one
// the formatter does not know, stays in the result unchanged.
class LocalizedFormat {
public:
    using Argument = std::variant<QString, qint64, double>;

    // A number alone, as format() writes it.
    static QString number(qint64 value);
    static QString number(double value, int precision);

    static QString format(const QString& format, const QList<Argument>& arguments);
    // The placeholders of a format in order ("%@", "%lld", "%.1f"); "%%" is none.
    static QStringList placeholders(const QString& format);
};

}  // namespace ferrow::app
