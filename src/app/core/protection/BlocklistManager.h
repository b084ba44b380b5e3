#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/core/protection/DomainOverrideState.h"

namespace ferrow::app {

// The application's blocklist manager: the filtering switch, the installed
// blocklist's domain count and the user's allow and block lists (kept by the
// daemon, mirrored here). Main thread only. The list members have neutral
// defaults so stand-ins need only the switch.
class BlocklistManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool filteringEnabled READ filteringEnabled NOTIFY filteringEnabledChanged)
    Q_PROPERTY(bool isFilteringOperationInFlight READ isFilteringOperationInFlight
                   NOTIFY isFilteringOperationInFlightChanged)
    Q_PROPERTY(qint64 totalDomainCount READ totalDomainCount NOTIFY totalDomainCountChanged)
    Q_PROPERTY(bool isUpdating READ isUpdating WRITE setIsUpdating NOTIFY isUpdatingChanged)
    Q_PROPERTY(QStringList allowlist READ allowlist NOTIFY userOverridesChanged)
    Q_PROPERTY(QStringList blocklist READ blocklist NOTIFY userOverridesChanged)
public:
    // Ends a list change: nothing, or the user-facing error.
    using ListCompletion = std::function<void(std::optional<QString> error)>;

    using QObject::QObject;

    virtual bool filteringEnabled() const = 0;
    // Sets the flag at once and asks the daemon to follow.
    virtual void enableFiltering(std::optional<QString> pin, bool isAutomatic) = 0;
    virtual void disableFiltering(std::optional<QString> pin) = 0;
    // Takes the filtering flag from the shared configuration as stored.
    virtual void reloadState() = 0;

    virtual bool isFilteringOperationInFlight() const { return false; }
    virtual qint64 totalDomainCount() const { return 0; }

    // Why the last switch of filtering was refused (an English text of the
    // catalogs, or the daemon's own words), empty once the next one starts
    // or the refusal has been seen (clearSwitchRefusal).
    QString switchRefusal() const { return switchRefusal_; }
    void clearSwitchRefusal() { setSwitchRefusal(QString()); }

    // Set by whoever runs a long blocklist change; the manager never changes it.
    bool isUpdating() const { return isUpdating_; }
    void setIsUpdating(bool value) {
        if (isUpdating_ == value) return;
        isUpdating_ = value;
        emit isUpdatingChanged();
    }

    // The lists, sorted.
    virtual QStringList allowlist() const { return {}; }
    virtual QStringList blocklist() const { return {}; }
    // Normalise, add to one list, take out of the other, save in the
    // background. Text that is no domain name changes and sends nothing: the
    // reason is returned.
    virtual std::optional<QString> addToAllowlist(const QString& domain) { return refused(domain); }
    virtual std::optional<QString> addToBlocklist(const QString& domain) { return refused(domain); }
    // Take out of one list and save in the background.
    Q_INVOKABLE virtual void removeAllowedDomain(const QString&) {}
    Q_INVOKABLE virtual void removeBlockedDomain(const QString&) {}
    // For the screens: the refusal text, or empty when the domain was taken.
    Q_INVOKABLE QString addToBlocklistText(const QString& domain) { return addToBlocklist(domain).value_or(QString()); }
    Q_INVOKABLE QString addToAllowlistText(const QString& domain) { return addToAllowlist(domain).value_or(QString()); }
    // The same, ending when the save has ended.
    virtual void allowDomain(const QString& domain, ListCompletion done) { done(refused(domain)); }
    virtual void blockDomain(const QString& domain, ListCompletion done) { done(refused(domain)); }
    virtual void removeFromAllowlist(const QString& domain, ListCompletion done) { done(refused(domain)); }
    virtual void removeFromBlocklist(const QString& domain, ListCompletion done) { done(refused(domain)); }
    virtual DomainOverrideState overrideState(const QString&) const { return DomainOverrideState::automatic; }

signals:
    void filteringEnabledChanged();
    void isFilteringOperationInFlightChanged();
    void totalDomainCountChanged();
    void isUpdatingChanged();
    void userOverridesChanged();
    void switchRefusalChanged();

protected:
    void setSwitchRefusal(const QString& reason) {
        if (switchRefusal_ == reason) return;
        switchRefusal_ = reason;
        emit switchRefusalChanged();
    }

private:
    static std::optional<QString> refused(const QString&) { return QStringLiteral("The user lists are not available"); }

    bool isUpdating_ = false;
    QString switchRefusal_;
};

}  // namespace ferrow::app
