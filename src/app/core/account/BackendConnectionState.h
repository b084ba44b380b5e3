#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace ferrow::app {

class Localizer;

// How well the backend is reached. Two states are equal when they are the
// same case with the same reason; the dates are never compared.
struct BackendConnectionState {
    enum class Kind { online, offline, degraded };
    enum class DegradedReason { networkError, serverError, tokenRefreshFailed, sessionRestoreFailed, keychainUnavailable };

    Kind kind = Kind::online;
    DegradedReason reason = DegradedReason::networkError;  // for degraded
    QDateTime since;

    static BackendConnectionState online() { return {}; }
    static BackendConnectionState offline(QDateTime since) { return {Kind::offline, DegradedReason::networkError, since}; }
    static BackendConnectionState degraded(DegradedReason reason, QDateTime since) {
        return {Kind::degraded, reason, since};
    }

    bool operator==(const BackendConnectionState& other) const {
        return kind == other.kind && (kind != Kind::degraded || reason == other.reason);
    }

    // The backend cannot be reached (offline, or degraded by a network
    // error); a keyring, session or server problem is not that.
    bool isUnreachable() const {
        return kind == Kind::offline || (kind == Kind::degraded && reason == DegradedReason::networkError);
    }

    static QString rawValue(DegradedReason reason);
    static std::optional<DegradedReason> reasonFromRawValue(const QString& raw);
    static QString englishDisplayMessage(DegradedReason reason);
    // The reason's text from the platform lookup.
    static QString displayMessage(DegradedReason reason, const Localizer& localizer);
    // "Connected to Ferrow servers", "No connection - using cached data" or
    // "<reason> - using cached data", from the platform lookup.
    QString statusMessage(const Localizer& localizer) const;
};

}  // namespace ferrow::app
