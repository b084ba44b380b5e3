#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace ferrow::app {

// The application's one printf-style formatter for localized texts:
// "%@" (text), "%d" "%ld" "%lld" (whole numbers), "%f" and "%.Nf" (floating
// point, through snprintf, so halves round as the C library does: 0.5 ->
// "0", 1.5 -> "2") and "%%". Arguments are taken in order; a number given to
// "%@" is written in plain digits, a text given to a number form as is. A
// placeholder without an argument, or one the formatter does not know,
// stays in the result unchanged.
class LocalizedFormat {
public:
    using Argument = std::variant<QString, qint64, double>;

    static QString format(const QString& format, const QList<Argument>& arguments);
    // The placeholders of a format in order ("%@", "%lld", "%.1f"); "%%" is none.
    static QStringList placeholders(const QString& format);
};

}  // namespace ferrow::app
