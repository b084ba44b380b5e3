/*
 * Builds the message for an administrator error from its kind; of the four listed kinds, just
 * scriptExecutionFailed adds the stored text, after a fixed prefix.
 */
#include "app/core/AdminError.h"

namespace ferrow::app {

QString AdminError::description() const {
    switch (kind_) {
        case Kind::scriptExecutionFailed: return QStringLiteral("Failed to execute privileged operation: ") + text_;
        case Kind::userCancelled: return QStringLiteral("Administrator authentication was cancelled.");
        case Kind::encodingFailed: return QStringLiteral("Failed to encode configuration data.");
        case Kind::notAuthorized: return QStringLiteral("Administrator privileges are required for this operation.");
    }
    // Reached when kind_ holds none of the listed values.
    return text_;
}

}  // namespace ferrow::app
