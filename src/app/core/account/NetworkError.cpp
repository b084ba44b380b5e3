/*
 * Turns each kind of network failure into one fixed text, ready for both Qt callers and plain
 * std::exception handlers.
 */
#include "app/core/account/NetworkError.h"

namespace ferrow::app {

// what_ is built from errorDescription(), which reads kind_ and detail_, so it must stay declared
// after them. Storing the text keeps the pointer from what() valid as long as the object.
NetworkError::NetworkError(Kind kind, QString detail)
    : kind_(kind), detail_(std::move(detail)), what_(errorDescription().toStdString()) {}

QString NetworkError::errorDescription() const {
    switch (kind_) {
        case Kind::serverError: return detail_;
        case Kind::decodingError: return QStringLiteral("Failed to process response: ") + detail_;
        case Kind::offline:
            return QStringLiteral(
                QT_TRANSLATE_NOOP("Ferrow", "You appear to be offline. Please check your connection."));
        case Kind::unauthorized:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Session expired. Please sign in again."));
        case Kind::forbidden: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Access denied."));
        case Kind::notFound: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Resource not found."));
    }
    return detail_;
}

}  // namespace ferrow::app
