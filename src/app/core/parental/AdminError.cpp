/*
 * Maps the error's kind to the sentence shown to the user. Only a failed script adds its own text:
 * "exit 1" gives "Failed to execute privileged operation: exit 1".
 */
#include "app/core/parental/AdminError.h"

namespace ferrow::app {

QString AdminError::description() const {
    switch (kind_) {
        case Kind::scriptExecutionFailed: return QStringLiteral("Failed to execute privileged operation: ") + text_;
        case Kind::userCancelled:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Administrator authentication was cancelled."));
        case Kind::encodingFailed:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Failed to encode configuration data."));
        case Kind::notAuthorized:
            return QStringLiteral(
                QT_TRANSLATE_NOOP("Ferrow", "Administrator privileges are required for this operation."));
    }
    // Reached only if kind_ holds no named enumerator, since each case returns.
    return text_;
}

}  // namespace ferrow::app
