/*
 * Fills printf-like placeholders in a text with typed arguments, taken in order. Formatting and
 * listing share one parser, so both agree on what a placeholder is: %%, %@, %d or %i with up to
 * two l, and %f with an optional precision. Anything else after a percent sign stays plain text.
 * An argument of another type is converted, or inserted as it is when it is a string, rather than
 * refused.
 */
#include "app/core/LocalizedFormat.h"

#include <cmath>
#include <cstdio>

namespace ferrow::app {

namespace {

// One placeholder at `at` (which holds '%'): its length and kind, or 0.
struct Spec {
    qsizetype length = 0;
    enum Kind { none, percent, object, integer, floating } kind = none;
    int precision = 6;
};

Spec parseSpec(const QString& text, qsizetype at) {
    const qsizetype n = text.size();
    // Past the end this gives a null character, which matches no case, so a lone % at the end of
    // the text is no placeholder.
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
        // At most two digits are read. For "%.2f" at 0, j stops at 3 on the f, which gives length
        // 4 and precision 2; "%.f" and "%.123f" are not placeholders.
        qsizetype j = i + 1;
        int precision = 0;
        while (at_(j).isDigit() && j - i <= 2) precision = precision * 10 + at_(j++).digitValue();
        if (j == i + 1 || at_(j) != u'f') return {};
        return {j + 1 - at, Spec::floating, precision};
    }
    return {};
}

QString formatDouble(double value, int precision) {
    char buffer[512];
    int written = std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    if (written < 0) return {};
    // snprintf returns the full length even when it had to cut the text, so a larger value asks
    // for a second pass with room for the closing null.
    if (static_cast<size_t>(written) < sizeof buffer) return QString::fromLatin1(buffer, written);
    QByteArray big(written + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", precision, value);
    return QString::fromLatin1(big.constData(), written);
}

QString asText(const LocalizedFormat::Argument& argument) {
    if (const auto* s = std::get_if<QString>(&argument)) return *s;
    if (const auto* i = std::get_if<qint64>(&argument)) return QString::number(*i);
    return formatDouble(std::get<double>(argument), 6);
}

QString asInteger(const LocalizedFormat::Argument& argument) {
    if (const auto* i = std::get_if<qint64>(&argument)) return QString::number(*i);
    if (const auto* d = std::get_if<double>(&argument)) {
        // The fraction is dropped toward zero: 3.9 gives 3 and -3.9 gives -3. Infinity and NaN
        // have no integer value and are written as text.
        if (std::isfinite(*d)) return QString::number(static_cast<qint64>(std::trunc(*d)));
        return formatDouble(*d, 0);
    }
    return std::get<QString>(argument);
}

QString asFloating(const LocalizedFormat::Argument& argument, int precision) {
    if (const auto* d = std::get_if<double>(&argument)) return formatDouble(*d, precision);
    if (const auto* i = std::get_if<qint64>(&argument)) return formatDouble(static_cast<double>(*i), precision);
    return std::get<QString>(argument);
}

}  // namespace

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
            result.append(format[i]);
            continue;
        }
        if (spec.kind == Spec::percent) {
            result.append(u'%');
        } else if (next >= arguments.size()) {
            // Too few arguments: the placeholder itself stays in the result.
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
        // The loop adds the last step: for "%lld", of length 4, i moves by 3 here and by 1 there.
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
        // %% takes no argument, so it is skipped: "%@ 5%% %.1f" lists "%@" and "%.1f".
        if (spec.kind != Spec::percent) list.append(format.mid(i, spec.length));
        i += spec.length - 1;
    }
    return list;
}

}  // namespace ferrow::app
