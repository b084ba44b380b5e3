/*
 * Gives the error's text: fixed wording for two kinds, while the daemon kind passes on the wrapped
 * error's own description.
 */
#include "app/core/ParentalLockError.h"

namespace ferrow::app {

QString ParentalLockError::errorDescription() const {
    switch (kind_) {
        case Kind::parentalControlsNotEnabled: return QStringLiteral("Parental controls are not enabled");
        case Kind::invalidPin: return QStringLiteral("Invalid PIN");
        case Kind::daemon: break;
    }
    return daemonError_.errorDescription();
}

}  // namespace ferrow::app
