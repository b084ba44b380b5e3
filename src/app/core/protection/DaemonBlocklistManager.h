#pragma once

#include <QSet>
#include <QtGlobal>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/core/daemon/DaemonResult.h"
#include "app/core/parental/AdminError.h"
#include "app/core/protection/BlocklistManager.h"
#include "platform/Logger.h"

#include <QStringList>

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::app {

class DaemonClient;
class Localizer;
class NotificationManager;
class SystemNotifications;

// The blocklist manager over the daemon. The switch shows the requested
// state at once; every switch gets a generation number and only the newest
// outcome settles the state and clears the in-flight flag. A daemon that
// cannot be reached falls back to the administrator-authorised write (its
// end settles the switch). The daemon records the manual pause itself.
// The user lists are saved one save at a time with the latest copy (allow
// list, then block list); a failed save rolls the copy back to what the
// daemon holds; a userListsChanged from elsewhere reloads them.
class DaemonBlocklistManager : public BlocklistManager {
    Q_OBJECT
public:
    using Ack = std::function<void(DaemonAck)>;
    using Lists = std::function<void(DaemonResult<QStringList>)>;
    struct Services {
        // enabled, systemInitiated, pin
        std::function<void(bool, bool, std::optional<QString>, Ack)> setFilteringEnabled;
        std::function<void(Lists)> getUserAllowlist;
        std::function<void(Lists)> getUserBlocklist;
        std::function<void(const QStringList&, Ack)> setUserAllowlist;
        std::function<void(const QStringList&, Ack)> setUserBlocklist;
        // The administrator-authorised write; empty: none.
        std::function<void(bool, std::function<void(std::optional<AdminError>)>)> setFilteringWithAuth;
        // The network-extension configurations follow the switch.
        std::function<void(bool)> followFilteringState;
    };
    static Services daemonServices(DaemonClient& client);

    DaemonBlocklistManager(Services services, shared::SharedConfig& config, std::filesystem::path supportDir,
                           NotificationManager& notifications, const Localizer& localizer,
                           SystemNotifications* systemNotifications, platform::Logger logger,
                           QObject* parent = nullptr);
    ~DaemonBlocklistManager() override;

    bool filteringEnabled() const override { return filteringEnabled_; }
    void enableFiltering(std::optional<QString> pin, bool isAutomatic) override;
    void disableFiltering(std::optional<QString> pin) override;
    void reloadState() override;
    bool isFilteringOperationInFlight() const override { return inFlight_; }
    qint64 totalDomainCount() const override { return totalDomainCount_; }

    QStringList allowlist() const override;
    QStringList blocklist() const override;
    std::optional<QString> addToAllowlist(const QString& domain) override;
    std::optional<QString> addToBlocklist(const QString& domain) override;
    void removeAllowedDomain(const QString& domain) override;
    void removeBlockedDomain(const QString& domain) override;
    void allowDomain(const QString& domain, ListCompletion done) override;
    void blockDomain(const QString& domain, ListCompletion done) override;
    void removeFromAllowlist(const QString& domain, ListCompletion done) override;
    void removeFromBlocklist(const QString& domain, ListCompletion done) override;
    DomainOverrideState overrideState(const QString& domain) const override;

    // Replaces both lists with the daemon's (at start and after an outside change).
    void loadUserOverrides();
    // Reads the installed blocklist's domain count of the format in force.
    void loadDomainCount();
    // The title of a refused or failed switch's notification and note.
    static constexpr const char* refusalTitle = QT_TRANSLATE_NOOP("Ferrow", "Protection Not Changed");

signals:
    // A save was refused or failed and the lists went back: the user-facing text.
    void userListsSaveFailed(const QString& message);

private:
    enum class Edit { add, remove };
    void startSwitch(bool enabled, bool systemInitiated, std::optional<QString> pin);
    void handleSwitch(uint64_t generation, bool enabled, const DaemonAck& result);
    void runFallback(uint64_t generation, bool enabled);
    void settleSwitch(bool enabled, bool succeeded);
    void setFilteringEnabled(bool value);
    void setInFlight(bool value);
    void setTotalDomainCount(qint64 value);
    qint64 domainEstimate();

    std::optional<QString> edit(QSet<QString>& list, QSet<QString>* other, const QString& domain, Edit kind,
                                ListCompletion done);
    void startSave();
    void saveFailed(const QString& message);
    void finishWaiters(uint64_t upTo, const std::optional<QString>& error);

    Services services_;
    shared::SharedConfig& config_;
    std::filesystem::path supportDir_;
    NotificationManager& notifications_;
    const Localizer& localizer_;
    platform::Logger logger_;

    bool filteringEnabled_ = false;
    bool inFlight_ = false;
    qint64 totalDomainCount_ = 0;
    uint64_t switchGeneration_ = 0;

    QSet<QString> allow_;
    QSet<QString> block_;
    QSet<QString> confirmedAllow_;  // what the daemon is known to hold
    QSet<QString> confirmedBlock_;
    // The lists' entries in lookup form (allow, block), built on first use.
    mutable std::optional<std::pair<QSet<QString>, QSet<QString>>> lookupKeys_;
    uint64_t editGeneration_ = 0;  // counts the edits
    uint64_t savedUpTo_ = 0;       // edits up to here are saved (or rolled back)
    bool saveInFlight_ = false;
    bool reloadWanted_ = false;
    uint64_t loadGeneration_ = 0;
    std::vector<std::pair<uint64_t, ListCompletion>> waiters_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ferrow::app
