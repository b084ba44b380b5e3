#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

namespace ferrow::app {

// The signed-in user's account record as the backend sends it (and as the
// application caches it). Dates travel as whole Unix seconds.
struct UserAccount {
    QString id;
    QString email;
    QString region;  // as sent, not checked against the known regions
    bool emailVerified = false;
    bool marketingOptIn = false;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> authMethods;  // comma-separated

    // "id", "email" and "region" are required texts; the Booleans read false
    // when absent or null; a date that is not a whole number fails the whole
    // record. Throws shared::DecodingError.
    static UserAccount decode(const QJsonObject& object);
    // The same keys; dates as whole seconds (fractions dropped), optional
    // members only when present.
    QJsonObject toJson() const;

    // The names in authMethods split at commas, empty pieces dropped, blanks kept.
    QSet<QString> authMethodSet() const;

    bool operator==(const UserAccount&) const = default;
};

}  // namespace ferrow::app
