/*
 * Derives avatar initials by cutting the address at the first "@" and splitting what is left at
 * its dots.
 */
#include "app/core/account/AccountInitials.h"

#include <QStringList>

namespace ferrow::app {

namespace {

// The first character (a whole surrogate pair), upper-cased.
QString initial(const QString& part) {
    if (part.isEmpty()) return {};
    const int length = part.at(0).isHighSurrogate() && part.size() > 1 ? 2 : 1;
    return part.left(length).toUpper();
}

}  // namespace

QString AccountInitials::of(const QString& email) {
    const int at = email.indexOf(QLatin1Char('@'));
    const QString local = at < 0 ? email : email.left(at);
    const QStringList parts = local.split(QLatin1Char('.'));
    if (parts.size() == 1) {
        return parts.first().isEmpty() ? QStringLiteral("?") : initial(parts.first());
    }
    return initial(parts.at(0)) + initial(parts.at(1));
}

}  // namespace ferrow::app
