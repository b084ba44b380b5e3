/*
 * Converts the account record between JSON and the struct, and splits its list of sign-in methods.
 * decode() and toJson() use the same keys, so a record written by one can be read back by the
 * other.
 */
#include "app/core/account/UserAccount.h"

#include "app/core/foundation/JsonReader.h"

namespace ferrow::app {

namespace {

std::optional<QDateTime> date(const QJsonObject& object, const char* key) {
    const std::optional<qint64> seconds = JsonReader::optionalInteger(object, key);
    // An absent date stays empty instead of turning into second 0, which would read as 1970.
    if (!seconds) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
}

}  // namespace

UserAccount UserAccount::decode(const QJsonObject& object) {
    UserAccount user;
    user.id = JsonReader::requiredString(object, "id");
    user.email = JsonReader::requiredString(object, "email");
    user.region = JsonReader::requiredString(object, "region");
    user.emailVerified = JsonReader::optionalBool(object, "email_verified").value_or(false);
    user.marketingOptIn = JsonReader::optionalBool(object, "marketing_opt_in").value_or(false);
    user.createdAt = date(object, "created_at");
    user.updatedAt = date(object, "updated_at");
    user.authMethods = JsonReader::optionalString(object, "auth_methods");
    return user;
}

QJsonObject UserAccount::toJson() const {
    QJsonObject object{{"id", id},
                       {"email", email},
                       {"region", region},
                       {"email_verified", emailVerified},
                       {"marketing_opt_in", marketingOptIn}};
    // Left out when empty, so that decoding gives an empty optional again and not an empty text.
    if (authMethods) object.insert("auth_methods", *authMethods);
    // Whole seconds, toward zero.
    if (createdAt) object.insert("created_at", createdAt->toMSecsSinceEpoch() / 1000);
    // Integer division drops the fraction: 1500 ms gives 1 and -1500 ms gives -1.
    if (updatedAt) object.insert("updated_at", updatedAt->toMSecsSinceEpoch() / 1000);
    return object;
}

QSet<QString> UserAccount::authMethodSet() const {
    QSet<QString> names;
    if (!authMethods) return names;
    // The set also merges duplicates: "a,,b,a" yields a and b.
    for (const QString& name : authMethods->split(QLatin1Char(','), Qt::SkipEmptyParts)) names.insert(name);
    return names;
}

}  // namespace ferrow::app
