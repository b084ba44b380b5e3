/*
 * Fills printf-style placeholders and writes numbers in the default locale's digits and signs.
 * format() and placeholders() walk a text the same way: at each '%' parseSpec() gives a kind and a
 * length, and the walk jumps by that length. format() then hands the next argument to asText(),
 * asInteger() or asFloating(), which reduce it to plain ASCII digits and pass them through
 * localized(). Because both walks share parseSpec(), the list from placeholders() matches what
 * format() would replace.
 */
#include "app/core/foundation/LocalizedFormat.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace ferrow::app {

namespace {

// One placeholder at `at` (which holds '%'): its length and kind, or 0.
struct Spec {
    // Counted in UTF-16 units from the '%' on, so "%.1f" has length 4.
    qsizetype length = 0;
    enum Kind { none, percent, object, integer, floating } kind = none;
    // Digits after the point, read for `floating` alone; 6 is what a bare "%f" gets.
    int precision = 6;
};

// Expects `at` to be the index of a '%'. Flags, widths and other letters give `none`, which tells
// the callers to treat the '%' as ordinary text.
Spec parseSpec(const QString& text, qsizetype at) {
    const qsizetype n = text.size();
    // Past the end this yields a null character, which matches no letter below, so a text ending
    // in "%" or "%l" needs no bounds checks.
    auto at_ = [&](qsizetype i) { return i < n ? text[i] : QChar(); };
    qsizetype i = at + 1;
    if (at_(i) == u'%') return {2, Spec::percent};
    if (at_(i) == u'@') return {2, Spec::object};
    if (at_(i) == u'd' || at_(i) == u'i') return {2, Spec::integer};
    if (at_(i) == u'l') {
        if (at_(i + 1) == u'd' || at_(i + 1) == u'i') return {3, Spec::integer};
        if (at_(i + 1) == u'l' && (at_(i + 2) == u'd' || at_(i + 2) == u'i')) return {4, Spec::integer};
        return {};
    }
    if (at_(i) == u'f') return {2, Spec::floating, 6};
    if (at_(i) == u'.') {
        // Reads at most two digits: "%.12f" gives precision 12 and length 5, while in "%.123f" the
        // third digit stands where 'f' must be and the form is rejected.
        qsizetype j = i + 1;
        int precision = 0;
        while (at_(j).isDigit() && j - i <= 2) precision = precision * 10 + at_(j++).digitValue();
        // "%.f" is rejected as well: at least one digit is required.
        if (j == i + 1 || at_(j) != u'f') return {};
        return {j + 1 - at, Spec::floating, precision};
    }
    return {};
}

// Plain digits, a minus and a point written in the application's locale
// (set at start from the chosen language): its digits ("٤٢" in Arabic),
// its minus sign and its decimal point ("1,5" in German).
QString localized(const QString& plain) {
    const QLocale locale;
    const QString zero = locale.zeroDigit();
    const QString point = locale.decimalPoint();
    const QString minus = locale.negativeSign();
    // Nothing would change in such a locale, so the text is returned without the walk below.
    if (zero == QLatin1String("0") && point == QLatin1String(".") && minus == QLatin1String("-")) return plain;
    QString text;
    text.reserve(plain.size());
    for (const QChar c : plain) {
        if (c.isDigit() && c.unicode() < 0x80) {
            // The locale's zero and the nine after it (one code point, or a surrogate pair).
            const QList<uint> code = zero.toUcs4();
            // Relies on a script's ten digits being consecutive: with the Arabic zero U+0660, '2'
            // becomes U+0660 + 2 = U+0662.
            if (code.size() == 1) {
                const char32_t digit = code.front() + static_cast<char32_t>(c.unicode() - u'0');
                text += QString::fromUcs4(&digit, 1);
            } else {
                text += c;
            }
        } else if (c == u'.') {
            text += point;
        } else if (c == u'-') {
            text += minus;
        } else {
            text += c;
        }
    }
    return text;
}

// Rounded as printf rounds (whatever the C locale), in the locale's digits.
// No group separators.
QString formatDouble(double value, int precision) {
    // These words return before localized(), so their letters and the minus of "-inf" are the same
    // in every locale.
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // The largest double has 309 digits before the point; 352 characters plus the precision also
    // leave room for the sign and the point.
    std::string buffer(32 + 320 + static_cast<size_t>(precision), '\0');
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) return {};
    return localized(QString::fromLatin1(buffer.data(), result.ptr - buffer.data()));
}

QString formatInteger(qint64 value) { return localized(QString::number(value)); }

QString asText(const LocalizedFormat::Argument& argument) {
    if (const auto* s = std::get_if<QString>(&argument)) return *s;
    if (const auto* i = std::get_if<qint64>(&argument)) return formatInteger(*i);
    return formatDouble(std::get<double>(argument), 6);
}

// Cuts the fraction towards zero instead of rounding, so 2.9 gives 2 and -2.9 gives -2.
QString asInteger(const LocalizedFormat::Argument& argument) {
    if (const auto* i = std::get_if<qint64>(&argument)) return formatInteger(*i);
    if (const auto* d = std::get_if<double>(&argument)) {
        if (std::isfinite(*d)) return formatInteger(static_cast<qint64>(std::trunc(*d)));
        // The precision has no effect here, since a value that is not finite becomes a fixed word.
        return formatDouble(*d, 0);
    }
    return std::get<QString>(argument);
}

QString asFloating(const LocalizedFormat::Argument& argument, int precision) {
    if (const auto* d = std::get_if<double>(&argument)) return formatDouble(*d, precision);
    // Whole numbers gain a fraction: 3 for "%.1f" is written as 3.0. Beyond 2^53 the conversion to
    // double may round.
    if (const auto* i = std::get_if<qint64>(&argument)) return formatDouble(static_cast<double>(*i), precision);
    return std::get<QString>(argument);
}

}  // namespace

QString LocalizedFormat::number(qint64 value) { return formatInteger(value); }

QString LocalizedFormat::number(double value, int precision) { return formatDouble(value, precision); }

// Arguments are appended to the result and not scanned again, so a '%' inside an argument's text
// stays as it is.
QString LocalizedFormat::format(const QString& format, const QList<Argument>& arguments) {
    QString result;
    result.reserve(format.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            result.append(format[i]);
            continue;
        }
        const Spec spec = parseSpec(format, i);
        if (spec.kind == Spec::none) {
            // Copies just the '%'; the characters after it follow as ordinary text, so an unknown
            // form comes out whole.
            result.append(format[i]);
            continue;
        }
        if (spec.kind == Spec::percent) {
            result.append(u'%');
        } else if (next >= arguments.size()) {
            // `next` stays put, so the later placeholders are also copied as they stand.
            result.append(format.mid(i, spec.length));
        } else {
            const Argument& argument = arguments[next++];
            switch (spec.kind) {
                case Spec::object: result.append(asText(argument)); break;
                case Spec::integer: result.append(asInteger(argument)); break;
                case Spec::floating: result.append(asFloating(argument, spec.precision)); break;
                default: break;
            }
        }
        // The loop's own ++i adds the last step: "%lld" at index 5 moves i to 8, and scanning goes
        // on at 9.
        i += spec.length - 1;
    }
    return result;
}

QStringList LocalizedFormat::placeholders(const QString& format) {
    QStringList list;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') continue;
        const Spec spec = parseSpec(format, i);
        if (spec.kind == Spec::none) continue;
        if (spec.kind != Spec::percent) list.append(format.mid(i, spec.length));
        i += spec.length - 1;
    }
    return list;
}

}  // namespace ferrow::app
