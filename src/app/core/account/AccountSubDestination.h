#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

namespace ferrow::app {

// One sub-page of the account page, with the values it is opened with.
// Equality is member-wise: the same kind with equal values (an absent
// prefill code equals only an absent one).
struct AccountSubDestination {
    Q_GADGET
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(QString token MEMBER token)
    Q_PROPERTY(bool hasPrefillCode READ hasPrefillCode)
    Q_PROPERTY(QString prefillCode READ prefillCodeText)
    Q_PROPERTY(QString itemId MEMBER itemId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool isCurrent MEMBER isCurrent)
public:
    enum class Kind {
        main,
        login,
        registration,
        forgotPassword,
        resetPassword,
        verifyEmail,
        parentalControls,
        setupPIN,
        changePIN,
        disablePIN,
        deviceManagement,
        renameDevice,
        removeDevice,
        passkeySetupPrompt,
        passkeyManagement,
        renamePasskey,
    };

    Kind kind = Kind::main;
    QString token;                       // resetPassword
    std::optional<QString> prefillCode;  // verifyEmail
    QString itemId;                      // renameDevice, removeDevice (device), renamePasskey (passkey)
    QString name;                        // the current or shown name of that item
    bool isCurrent = false;              // removeDevice: the device is this computer

    static AccountSubDestination of(Kind kind) { return {kind, {}, {}, {}, {}, false}; }
    static AccountSubDestination resetPassword(QString token) {
        return {Kind::resetPassword, std::move(token), {}, {}, {}, false};
    }
    static AccountSubDestination verifyEmail(std::optional<QString> prefillCode = std::nullopt) {
        return {Kind::verifyEmail, {}, std::move(prefillCode), {}, {}, false};
    }
    static AccountSubDestination renameDevice(QString deviceId, QString currentName) {
        return {Kind::renameDevice, {}, {}, std::move(deviceId), std::move(currentName), false};
    }
    static AccountSubDestination removeDevice(QString deviceId, QString deviceName, bool isCurrent) {
        return {Kind::removeDevice, {}, {}, std::move(deviceId), std::move(deviceName), isCurrent};
    }
    static AccountSubDestination renamePasskey(QString passkeyId, QString currentName) {
        return {Kind::renamePasskey, {}, {}, std::move(passkeyId), std::move(currentName), false};
    }

    // The kind's name as the pages know it ("login", "register", ...).
    QString kindName() const;
    bool hasPrefillCode() const { return prefillCode.has_value(); }
    QString prefillCodeText() const { return prefillCode.value_or(QString()); }

    QVariant toVariant() const { return QVariant::fromValue(*this); }
    static std::optional<AccountSubDestination> fromVariant(const QVariant& value);

    bool operator==(const AccountSubDestination&) const = default;
};

size_t qHash(const AccountSubDestination& destination, size_t seed = 0);

}  // namespace ferrow::app

Q_DECLARE_METATYPE(ferrow::app::AccountSubDestination)
