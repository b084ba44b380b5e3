/*
 * Turns an error into display text: a refusal shows the daemon's own words, a missing reply gets a
 * prefix, a failed connection ignores text_.
 */
#include "app/core/daemon/DaemonClientError.h"

namespace ferrow::app {

QString DaemonClientError::errorDescription() const {
    switch (kind_) {
        case Kind::operationFailed: return text_;
        case Kind::replyDropped: return QStringLiteral("The Ferrow daemon did not reply: ") + text_;
        case Kind::connectionFailed:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Failed to connect to Ferrow daemon"));
    }
    return text_;
}

}  // namespace ferrow::app
