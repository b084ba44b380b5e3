/*
 * Supplies the texts for the backend connection state: stable raw values for the degraded reasons,
 * and messages for the user. statusMessage() picks a sentence by kind and, for a degraded state,
 * builds it around displayMessage(), which translates the English text of the reason. The since
 * date plays no part in any of them.
 */
#include "app/core/account/BackendConnectionState.h"

#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

QString BackendConnectionState::rawValue(DegradedReason reason) {
    switch (reason) {
        case DegradedReason::networkError: return QStringLiteral("network_error");
        case DegradedReason::serverError: return QStringLiteral("server_error");
        case DegradedReason::tokenRefreshFailed: return QStringLiteral("token_refresh_failed");
        case DegradedReason::sessionRestoreFailed: return QStringLiteral("session_restore_failed");
        case DegradedReason::keychainUnavailable: return QStringLiteral("keychain_unavailable");
    }
    return {};
}

std::optional<BackendConnectionState::DegradedReason> BackendConnectionState::reasonFromRawValue(const QString& raw) {
    // This list is kept by hand: a reason missing from it would still have a raw value but could
    // not be read back. Matching through rawValue() is exact, so "Network_Error" gives nullopt.
    for (DegradedReason reason : {DegradedReason::networkError, DegradedReason::serverError,
                                  DegradedReason::tokenRefreshFailed, DegradedReason::sessionRestoreFailed,
                                  DegradedReason::keychainUnavailable}) {
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

// The English text doubles as the lookup key in displayMessage(), so it has to stay the same as
// the key in the translations.
QString BackendConnectionState::englishDisplayMessage(DegradedReason reason) {
    switch (reason) {
        case DegradedReason::networkError: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Unable to reach server"));
        case DegradedReason::serverError:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Server temporarily unavailable"));
        case DegradedReason::tokenRefreshFailed:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Session refresh pending"));
        case DegradedReason::sessionRestoreFailed:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Session restore pending"));
        case DegradedReason::keychainUnavailable:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Waiting for keyring access"));
    }
    return {};
}

QString BackendConnectionState::displayMessage(DegradedReason reason, const Localizer& localizer) {
    return localizer.platformLocalized(englishDisplayMessage(reason));
}

QString BackendConnectionState::statusMessage(const Localizer& localizer) const {
    switch (kind) {
        case Kind::online: return localizer.platformLocalized(QStringLiteral("Connected to Ferrow servers"));
        case Kind::offline: return localizer.platformLocalized(QStringLiteral("No connection - using cached data"));
        case Kind::degraded:
            // The reason is translated first and then put into the translated pattern;
            // untranslated, serverError reads "Server temporarily unavailable - using cached
            // data".
            return localizer.platformFormat(QStringLiteral("%@ - using cached data"), {displayMessage(reason, localizer)});
    }
    return {};
}

}  // namespace ferrow::app
