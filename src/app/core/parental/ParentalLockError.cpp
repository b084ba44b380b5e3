/*
 * The application's own two refusals have fixed texts; a daemon failure leaves the switch and uses
 * the stored client error, which errorDescription() ignores for the other kinds.
 */
#include "app/core/parental/ParentalLockError.h"

namespace ferrow::app {

QString ParentalLockError::errorDescription() const {
    switch (kind_) {
        case Kind::parentalControlsNotEnabled:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Parental controls are not enabled"));
        case Kind::invalidPin: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Invalid PIN"));
        case Kind::daemon: break;
    }
    return daemonError_.errorDescription();
}

}  // namespace ferrow::app
