/*
 * Converts a sub-page destination to and from the forms used around it: a text name for its kind,
 * a typed value taken back out of a QVariant, and a hash. The hash takes in the same members that
 * the defaulted equality compares, so equal destinations hash alike.
 */
#include "app/core/account/AccountSubDestination.h"

#include <QHashFunctions>

namespace ferrow::app {

QString AccountSubDestination::kindName() const {
    switch (kind) {
    case Kind::main: return QStringLiteral("main");
    case Kind::login: return QStringLiteral("login");
    // The only text that differs from its enumerator, because register is a reserved word in C++.
    case Kind::registration: return QStringLiteral("register");
    case Kind::forgotPassword: return QStringLiteral("forgotPassword");
    case Kind::resetPassword: return QStringLiteral("resetPassword");
    case Kind::verifyEmail: return QStringLiteral("verifyEmail");
    case Kind::parentalControls: return QStringLiteral("parentalControls");
    case Kind::setupPIN: return QStringLiteral("setupPIN");
    case Kind::changePIN: return QStringLiteral("changePIN");
    case Kind::disablePIN: return QStringLiteral("disablePIN");
    case Kind::deviceManagement: return QStringLiteral("deviceManagement");
    case Kind::renameDevice: return QStringLiteral("renameDevice");
    case Kind::removeDevice: return QStringLiteral("removeDevice");
    case Kind::passkeySetupPrompt: return QStringLiteral("passkeySetupPrompt");
    case Kind::passkeyManagement: return QStringLiteral("passkeyManagement");
    case Kind::renamePasskey: return QStringLiteral("renamePasskey");
    }
    return QStringLiteral("main");
}

std::optional<AccountSubDestination> AccountSubDestination::fromVariant(const QVariant& value) {
    // The exact type comparison rejects a variant that is merely convertible, and an empty one,
    // instead of yielding a default-built destination.
    if (!value.canConvert<AccountSubDestination>() || value.metaType() != QMetaType::fromType<AccountSubDestination>())
        return std::nullopt;
    return value.value<AccountSubDestination>();
}

size_t qHash(const AccountSubDestination& d, size_t seed) {
    // Hashing has_value() separately keeps an absent code distinct from a present but empty one,
    // which also compare unequal.
    return qHashMulti(seed, static_cast<int>(d.kind), d.token, d.prefillCode.has_value(), d.prefillCode.value_or(QString()),
                      d.itemId, d.name, d.isCurrent);
}

}  // namespace ferrow::app
