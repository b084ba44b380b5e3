/*
 * Masks an email address for log lines, keeping its first character and the part from the last
 * '@'.
 */
#include "app/core/foundation/LogRedaction.h"

namespace ferrow::app {

QString LogRedaction::email(const QString& address) {
    if (address.isEmpty()) return QStringLiteral("(none)");
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString first = address.left(1);
    // Covers a missing or leading '@': "@example.com" becomes "@***".
    if (at <= 0) return first + QStringLiteral("***");
    return first + QStringLiteral("***") + address.mid(at);
}

}  // namespace ferrow::app
