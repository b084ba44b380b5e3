/*
 * Sorts typed text into empty, invalid or valid with one pattern, compiled on first use.
 */
#include "app/core/account/EmailAddressCheck.h"

#include <QRegularExpression>

namespace ferrow::app {

EmailAddressCheck::Result EmailAddressCheck::check(const QString& email) {
    if (email.isEmpty()) return Result::empty;
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    return pattern.match(email).hasMatch() ? Result::valid : Result::invalid;
}

}  // namespace ferrow::app
