/*
 * Turns filtering on and off through a daemon and keeps the user's allow and block lists in step
 * with it. A switch request runs from startSwitch through handleSwitch, and through runFallback
 * when there is no connection, until settleSwitch confirms or reverts it. List changes go through
 * edit, which alters the local sets at once, and startSave then sends them. Replies arrive by
 * callback, so counters for switches, edits and loads tell a stale reply from a current one.
 * Outside changes come in as system notifications and lead to a reload, which waits while a save
 * is pending.
 */
#include "app/core/protection/DaemonBlocklistManager.h"

#include <QStringList>
#include <algorithm>

#include "app/core/account/V3Header.h"
#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/SystemNotifications.h"
#include "app/core/protection/DomainName.h"
#include "app/core/protection/SwitchRefusalText.h"
#include "shared/BlocklistCategory.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/InstalledBlocklistInfo.h"
#include "shared/SharedConfig.h"
#include "shared/SystemWhitelist.h"
#include "shared/TolvaneDaemonError.h"

namespace ferrow::app {

namespace {

// QSet has no defined iteration order, so the lists are sorted before they are shown or sent;
// equal sets then give equal lists.
QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// The form two entries are compared in: the normalised name, or for a text
// the normaliser refuses (an entry stored by another tool or an older file)
// its trimmed lower-case form without one trailing dot.
QString normalizedForLookup(const QString& domain) {
    // If the normaliser refuses " A_B. ", the result is "a_b"; the text is trimmed first, or a
    // trailing space would hide the dot from endsWith.
    if (auto name = DomainName::normalize(domain)) return *name;
    QString text = domain.trimmed().toLower();
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// The stored entries that stand for `domain`: its exact text, or any entry
// of the same lookup form.
QStringList storedEntries(const QSet<QString>& list, const QString& domain) {
    // An exact hit ends the search and is returned alone. Other spellings are looked for only when
    // the text itself is not stored, and that scan normalises the whole list entry by entry.
    if (list.contains(domain)) return {domain};
    const QString key = normalizedForLookup(domain);
    QStringList found;
    for (const QString& entry : list) {
        if (normalizedForLookup(entry) == key) found.push_back(entry);
    }
    return found;
}

}  // namespace

// The lambdas keep a reference to the client, so it must outlive the services and the manager
// built from them. setFilteringWithAuth and followFilteringState stay empty here; their users test
// them before calling, so a caller may fill them in or leave them out.
DaemonBlocklistManager::Services DaemonBlocklistManager::daemonServices(DaemonClient& client) {
    Services services;
    services.setFilteringEnabled = [&client](bool enabled, bool systemInitiated, std::optional<QString> pin, Ack done) {
        client.setFilteringEnabled(enabled, systemInitiated, std::move(pin), std::move(done));
    };
    services.getUserAllowlist = [&client](Lists done) { client.getUserAllowlist(std::move(done)); };
    services.getUserBlocklist = [&client](Lists done) { client.getUserBlocklist(std::move(done)); };
    services.setUserAllowlist = [&client](const QStringList& domains, Ack done) {
        client.setUserAllowlist(domains, std::nullopt, std::move(done));
    };
    services.setUserBlocklist = [&client](const QStringList& domains, Ack done) {
        client.setUserBlocklist(domains, std::nullopt, std::move(done));
    };
    return services;
}

DaemonBlocklistManager::DaemonBlocklistManager(Services services, shared::SharedConfig& config,
                                               std::filesystem::path supportDir, NotificationManager& notifications,
                                               const Localizer& localizer, SystemNotifications* systemNotifications,
                                               platform::Logger logger, QObject* parent)
    : BlocklistManager(parent),
      services_(std::move(services)),
      config_(config),
      supportDir_(std::move(supportDir)),
      notifications_(notifications),
      localizer_(localizer),
      logger_(std::move(logger)) {
    // Connected before the first load, so that a change of the lists, from the load or from an
    // edit, drops the cached lookup keys that overrideState reads.
    connect(this, &BlocklistManager::userOverridesChanged, this, [this] { lookupKeys_.reset(); });
    loadUserOverrides();
    // Set directly and not through the setter, as nothing outside can be connected to the signal
    // during construction.
    filteringEnabled_ = config_.readConfig().filteringEnabled;
    loadDomainCount();
    logger_.info("Initialized: filtering=%d, domains=%lld", filteringEnabled_ ? 1 : 0,
                 static_cast<long long>(totalDomainCount_));
    // Without this source the manager still works, but it learns of outside changes only when
    // reloadState or loadUserOverrides is called.
    if (systemNotifications) {
        using Names = shared::DarwinNotificationCenter::Name;
        connect(systemNotifications, &SystemNotifications::received, this, [this](const QString& name) {
            if (name == QLatin1String(Names::filteringStateChanged) || name == QLatin1String(Names::blocklistUpdated)) {
                reloadState();
            } else if (name == QLatin1String(Names::userListsChanged)) {
                // A load started now would be thrown away by its own check while a save runs, or
                // would compete with edits not yet sent. The wish is kept in reloadWanted_ and met
                // when startSave or saveFailed finishes.
                if (saveInFlight_ || editGeneration_ > savedUpTo_) {
                    reloadWanted_ = true;  // after our own save
                } else {
                    loadUserOverrides();
                }
            }
        });
    }
}

DaemonBlocklistManager::~DaemonBlocklistManager() { *alive_ = false; }

// --- The switch ---

void DaemonBlocklistManager::enableFiltering(std::optional<QString> pin, bool isAutomatic) {
    startSwitch(true, isAutomatic, std::move(pin));
}

// Switching off is sent as a manual act (systemInitiated false); only enableFiltering can pass on
// an automatic one.
void DaemonBlocklistManager::disableFiltering(std::optional<QString> pin) { startSwitch(false, false, std::move(pin)); }

void DaemonBlocklistManager::startSwitch(bool enabled, bool systemInitiated, std::optional<QString> pin) {
    // Makes every earlier request stale. If on gets number 1 and a quick off gets number 2, the
    // reply to 1 is only logged and the reply to 2 settles the switch, in whichever order they
    // arrive.
    const uint64_t generation = ++switchGeneration_;
    setSwitchRefusal(QString());
    // Raised before the new state is shown and before the request goes out, so a reloadState in
    // between cannot put the old configured value back. An answer given within the call itself
    // also finds the state ready.
    setInFlight(true);
    setFilteringEnabled(enabled);
    // alive_ is the one owner of its flag, so the weak pointer expires with this object and a late
    // reply returns before it touches a member.
    std::weak_ptr<bool> alive = alive_;
    services_.setFilteringEnabled(enabled, systemInitiated, std::move(pin),
                                  [this, alive, generation, enabled](DaemonAck result) {
                                      if (alive.expired()) return;
                                      handleSwitch(generation, enabled, result);
                                  });
}

void DaemonBlocklistManager::handleSwitch(uint64_t generation, bool enabled, const DaemonAck& result) {
    const char* verb = enabled ? "enable" : "disable";
    // The in-flight flag is left up here, because it now belongs to the newer request.
    if (generation != switchGeneration_) {
        logger_.info("An older %s filtering request ended; a newer switch decides", verb);
        return;
    }
    if (result.ok()) {
        logger_.info(enabled ? "Filtering enabled via daemon" : "Filtering disabled via daemon");
        settleSwitch(enabled, true);
        return;
    }
    const DaemonClientError& error = result.error();
    // Only connectionFailed goes on to the administrator's write. A daemon that answered with a
    // refusal has decided, so that case ends here with the switch put back.
    switch (error.kind()) {
        case DaemonClientError::Kind::operationFailed: {
            logger_.error("Daemon rejected %s filtering: %s", verb, qPrintable(error.text()));
            // Said in the window too: notifications may be off.
            // The daemon's reason, said in the window too: notifications may be off.
            const QString reason = SwitchRefusalText::message(error.text(), enabled);
            // Stored before settleSwitch, so whoever reacts to the end of the operation already
            // finds the reason.
            setSwitchRefusal(reason);
            settleSwitch(enabled, false);
            notifications_.sendOperationFailedNotification(localizer_.platformLocalized(QString::fromLatin1(refusalTitle)),
                                                           SwitchRefusalText::localized(localizer_, reason, true));
            return;
        }
        case DaemonClientError::Kind::connectionFailed:
            runFallback(generation, enabled);
            return;
        case DaemonClientError::Kind::replyDropped:
            logger_.error("Failed to %s filtering: %s", verb, qPrintable(error.errorDescription()));
            setSwitchRefusal(error.errorDescription());
            settleSwitch(enabled, false);
            notifications_.sendOperationFailedNotification(localizer_.platformLocalized(QString::fromLatin1(refusalTitle)),
                                                           error.errorDescription());
            return;
    }
}

void DaemonBlocklistManager::runFallback(uint64_t generation, bool enabled) {
    const char* verb = enabled ? "enable" : "disable";
    // With no administrator write available the request fails at once. It is still settled, or the
    // in-flight flag would stay up and reloadState would go on skipping the configured value.
    if (!services_.setFilteringWithAuth) {
        logger_.error("Failed to %s filtering: the daemon cannot be reached", verb);
        setSwitchRefusal(SwitchRefusalText::message(QString(), enabled));
        settleSwitch(enabled, false);
        return;
    }
    // The switch stays in flight until the administrator's answer.
    std::weak_ptr<bool> alive = alive_;
    services_.setFilteringWithAuth(enabled, [this, alive, generation, enabled, verb](std::optional<AdminError> error) {
        if (alive.expired()) return;
        // The number is that of the first request, so a switch made while the administrator's
        // answer is awaited also makes this answer stale.
        if (generation != switchGeneration_) {
            logger_.info("An older administrator %s ended; a newer switch decides", verb);
            return;
        }
        if (!error) {
            logger_.info(enabled ? "Filtering enabled (admin auth, manual)" : "Filtering disabled (admin auth, manual)");
            // Takes the same path as a daemon success, so the notification and
            // followFilteringState run here too.
            settleSwitch(enabled, true);
        } else if (error->kind() == AdminError::Kind::userCancelled) {
            // A cancel is the user's own choice: the switch goes back, but no refusal text is set.
            logger_.info("User cancelled %s filtering", verb);
            settleSwitch(enabled, false);
        } else {
            logger_.error("Failed to %s filtering: %s", verb, qPrintable(error->description()));
            setSwitchRefusal(SwitchRefusalText::message(QString(), enabled));
            settleSwitch(enabled, false);
        }
    });
}

// `enabled` is the state that was asked for, not the result. A failed disable (false, false)
// therefore shows filtering as on, and a failed enable (true, false) shows it as off.
void DaemonBlocklistManager::settleSwitch(bool enabled, bool succeeded) {
    // Settled before it ends: whoever waits for the answer reads the switch as it stays.
    setFilteringEnabled(succeeded ? enabled : !enabled);
    setInFlight(false);
    // Nothing changed after a failure, so no success notification is sent and the followers are
    // not told.
    if (!succeeded) return;
    if (enabled) {
        notifications_.sendProtectionEnabledNotification(domainEstimate());
    } else {
        notifications_.sendProtectionPausedNotification();
    }
    if (services_.followFilteringState) services_.followFilteringState(enabled);
}

// Adds the estimates of the enabled categories. This is not totalDomainCount_, which is read from
// the installed blocklist, so the two numbers can differ.
qint64 DaemonBlocklistManager::domainEstimate() {
    qint64 total = 0;
    for (const auto& category : config_.enabledCategories()) total += category.estimatedDomainCount();
    return total;
}

void DaemonBlocklistManager::reloadState() {
    const auto config = config_.reload();
    // While a request runs, the configuration may still hold the old value and would flip the
    // switch back in front of the user; settleSwitch sets the final state. The domain count is
    // refreshed either way.
    if (inFlight_) {
        logger_.debug("Skipping filteringEnabled update - operation in flight");
    } else {
        setFilteringEnabled(config.filteringEnabled);
    }
    loadDomainCount();
    logger_.info("Reloaded state: filtering=%d, domains=%lld", filteringEnabled_ ? 1 : 0,
                 static_cast<long long>(totalDomainCount_));
}

void DaemonBlocklistManager::loadDomainCount() {
    // The count of the format in force: the V4 facts, else the older file's header.
    const int64_t format = config_.readConfig().blocklistFormatVersion;
    if (format == 4) {
        const auto info = shared::InstalledBlocklistInfo::read(4, supportDir_);
        // Both facts must be present. If either is missing, the count is taken from the V3 header
        // below, even with format 4 in force.
        if (info.fileSize && info.domainCount) {
            setTotalDomainCount(*info.domainCount);
            return;
        }
    }
    if (auto counts = V3Header::readDomainCounts(supportDir_ / shared::InstalledBlocklistInfo::v3BlocklistFile)) {
        // Widened before adding, because the two counts are unsigned 32-bit values: 3,000,000,000
        // + 2,000,000,000 would wrap in 32 bits but gives 5,000,000,000 here.
        const qint64 sum = qint64(counts->first) + qint64(counts->second);
        logger_.debug("Loaded domain count from binary: %lld (exact: %u, wildcard: %u)", static_cast<long long>(sum),
                      counts->first, counts->second);
        setTotalDomainCount(sum);
        return;
    }
    // The previous count is kept, which is 0 if none was ever read.
    logger_.error("Failed to validate blocklist binary, domain count may be stale");
}

// Like the two setters below, it stores the value before it signals, so listeners read the new
// one, and stays silent when nothing changes.
void DaemonBlocklistManager::setFilteringEnabled(bool value) {
    if (filteringEnabled_ == value) return;
    filteringEnabled_ = value;
    emit filteringEnabledChanged();
}

void DaemonBlocklistManager::setInFlight(bool value) {
    if (inFlight_ == value) return;
    inFlight_ = value;
    emit isFilteringOperationInFlightChanged();
}

void DaemonBlocklistManager::setTotalDomainCount(qint64 value) {
    if (totalDomainCount_ == value) return;
    totalDomainCount_ = value;
    emit totalDomainCountChanged();
}

// --- The user lists ---

QStringList DaemonBlocklistManager::allowlist() const { return sorted(allow_); }
QStringList DaemonBlocklistManager::blocklist() const { return sorted(block_); }

// The result is the reason for a refusal, or nothing once the edit is accepted. Accepted does not
// mean saved: a later failure comes as userListsSaveFailed. The opposite list is passed so that
// edit can take the name out of it.
std::optional<QString> DaemonBlocklistManager::addToAllowlist(const QString& domain) {
    return edit(allow_, &block_, domain, Edit::add, {});
}
std::optional<QString> DaemonBlocklistManager::addToBlocklist(const QString& domain) {
    return edit(block_, &allow_, domain, Edit::add, {});
}
void DaemonBlocklistManager::removeAllowedDomain(const QString& domain) { edit(allow_, nullptr, domain, Edit::remove, {}); }
void DaemonBlocklistManager::removeBlockedDomain(const QString& domain) { edit(block_, nullptr, domain, Edit::remove, {}); }

// The completion runs from one of two places. A refused edit has registered no waiter, so it is
// called here; an accepted one is called by finishWaiters when its save ends.
void DaemonBlocklistManager::allowDomain(const QString& domain, ListCompletion done) {
    if (auto refused = edit(allow_, &block_, domain, Edit::add, done)) done(refused);
}
void DaemonBlocklistManager::blockDomain(const QString& domain, ListCompletion done) {
    if (auto refused = edit(block_, &allow_, domain, Edit::add, done)) done(refused);
}
void DaemonBlocklistManager::removeFromAllowlist(const QString& domain, ListCompletion done) {
    if (auto refused = edit(allow_, nullptr, domain, Edit::remove, done)) done(refused);
}
void DaemonBlocklistManager::removeFromBlocklist(const QString& domain, ListCompletion done) {
    if (auto refused = edit(block_, nullptr, domain, Edit::remove, done)) done(refused);
}

std::optional<QString> DaemonBlocklistManager::edit(QSet<QString>& list, QSet<QString>* other, const QString& domain,
                                                    Edit kind, ListCompletion done) {
    QString reason;
    // A removal goes by the stored text, which need not be in the normal form.
    const QStringList stored = kind == Edit::remove ? storedEntries(list, domain) : QStringList();
    const std::optional<QString> name = DomainName::normalize(domain, &reason);
    // An add always has an empty `stored`, so a refused name ends here and *name below is valid. A
    // removal may go on with a refused name if an entry matches. One with a good name that matches
    // nothing also goes on and is saved as an edit.
    if (!name && stored.isEmpty()) {
        logger_.info("Refused a user list entry: %s", qPrintable(reason));
        return reason;
    }
    if (kind == Edit::add) {
        list.insert(*name);
        if (other) {
            // storedEntries returns its own list, so removing from the set inside the loop does
            // not disturb the iteration.
            for (const QString& entry : storedEntries(*other, *name)) other->remove(entry);
        }
        logger_.info("Added to %s: %s", &list == &allow_ ? "allowlist" : "blocklist", qPrintable(*name));
    } else {
        for (const QString& entry : stored) list.remove(entry);
    }
    // Counted before the waiter is stored, so the waiter carries the number of the edit it belongs
    // to and is released only when a save has covered that number or has failed.
    ++editGeneration_;
    if (done) waiters_.emplace_back(editGeneration_, std::move(done));
    emit userOverridesChanged();
    startSave();
    return std::nullopt;
}

// Sends both lists as they stand, so edits made during a save are gathered into the next one. If
// edits 2 and 3 arrive while 1 is being saved, its end sets savedUpTo_ to 1 and a single further
// save covers both.
void DaemonBlocklistManager::startSave() {
    if (saveInFlight_) return;  // the running save's end starts the next one
    if (savedUpTo_ >= editGeneration_) return;
    saveInFlight_ = true;
    const uint64_t generation = editGeneration_;
    // Copies, because the live sets may be edited before the replies arrive; what gets confirmed
    // must be what was sent.
    const QSet<QString> allow = allow_;
    const QSet<QString> block = block_;
    std::weak_ptr<bool> alive = alive_;
    services_.setUserAllowlist(sorted(allow), [this, alive, generation, allow, block](DaemonAck first) {
        if (alive.expired()) return;
        if (!first.ok()) return saveFailed(first.error().errorDescription());
        // Confirmed on its own, before the block list is sent. If that second step fails, the
        // rollback keeps the new allow list and restores only the old block list.
        confirmedAllow_ = allow;
        services_.setUserBlocklist(sorted(block), [this, alive, generation, block](DaemonAck second) {
            if (alive.expired()) return;
            if (!second.ok()) return saveFailed(second.error().errorDescription());
            confirmedBlock_ = block;
            // Cleared before the waiters run, so that an edit made by one of them can start its
            // own save. The startSave below then returns at once, because that save is already
            // running.
            saveInFlight_ = false;
            savedUpTo_ = std::max(savedUpTo_, generation);
            logger_.debug("Saved user overrides via daemon");
            finishWaiters(savedUpTo_, std::nullopt);
            if (editGeneration_ > savedUpTo_) {
                startSave();
            } else if (reloadWanted_) {
                reloadWanted_ = false;
                loadUserOverrides();
            }
        });
    });
}

// Gives up the edits still queued as well as the ones sent. If the save of edit 4 fails while 5
// and 6 wait, savedUpTo_ becomes 6, the waiters of all three get the message and nothing is sent
// again.
void DaemonBlocklistManager::saveFailed(const QString& message) {
    logger_.error("Failed to save user overrides via daemon: %s", qPrintable(message));
    saveInFlight_ = false;
    // Edits not yet saved go too: the lists show what the daemon holds.
    savedUpTo_ = editGeneration_;
    // Compared before the sets are overwritten; afterwards they would always be equal and the
    // views would never hear of the rollback.
    const bool changed = allow_ != confirmedAllow_ || block_ != confirmedBlock_;
    allow_ = confirmedAllow_;
    block_ = confirmedBlock_;
    if (changed) emit userOverridesChanged();
    finishWaiters(savedUpTo_, message);
    emit userListsSaveFailed(message);
    if (reloadWanted_) {
        reloadWanted_ = false;
        loadUserOverrides();
    }
}

// Moves waiters above upTo to the front and releases the rest in the order they were added. With
// waiters 3, 4 and 5 and upTo 4, 5 stays while 3 and 4 are called. They leave waiters_ before the
// first call, because a completion may make another edit and so add to that vector.
void DaemonBlocklistManager::finishWaiters(uint64_t upTo, const std::optional<QString>& error) {
    std::vector<ListCompletion> due;
    auto it = std::stable_partition(waiters_.begin(), waiters_.end(),
                                    [upTo](const auto& waiter) { return waiter.first > upTo; });
    for (auto done = it; done != waiters_.end(); ++done) due.push_back(std::move(done->second));
    waiters_.erase(it, waiters_.end());
    for (auto& done : due) done(error);
}

void DaemonBlocklistManager::loadUserOverrides() {
    const uint64_t load = ++loadGeneration_;
    const uint64_t edits = editGeneration_;
    std::weak_ptr<bool> alive = alive_;
    // Only the newest load applies, and only when no edit came meanwhile.
    auto current = [this, alive, load, edits] {
        return !alive.expired() && load == loadGeneration_ && edits == editGeneration_ && !saveInFlight_;
    };
    services_.getUserAllowlist([this, current](DaemonResult<QStringList> allowed) {
        // Checked after each of the two replies, since an edit, a save or a newer load can begin
        // between them. A load that fails or is out of date leaves both lists as they were.
        if (!current()) return;
        if (!allowed.ok()) {
            logger_.error("Failed to load user overrides from daemon: %s", qPrintable(allowed.error().errorDescription()));
            return;
        }
        const QStringList allowList = allowed.value();
        // The allow list is held back until the block list is here too, so both are replaced
        // together and no view sees a new one beside an old one.
        services_.getUserBlocklist([this, current, allowList](DaemonResult<QStringList> blocked) {
            if (!current()) return;
            if (!blocked.ok()) {
                logger_.error("Failed to load user overrides from daemon: %s",
                              qPrintable(blocked.error().errorDescription()));
                return;
            }
            QSet<QString> allow(allowList.begin(), allowList.end());
            QSet<QString> block(blocked.value().begin(), blocked.value().end());
            // Updated even if the visible lists turn out equal, because a later rollback goes back
            // to these.
            confirmedAllow_ = allow;
            confirmedBlock_ = block;
            logger_.debug("Loaded %lld user override rules from daemon", static_cast<long long>(allow.size() + block.size()));
            if (allow == allow_ && block == block_) return;
            allow_ = std::move(allow);
            block_ = std::move(block);
            emit userOverridesChanged();
        });
    });
}

DomainOverrideState DaemonBlocklistManager::overrideState(const QString& domain) const {
    const QString name = normalizedForLookup(domain);
    // Built once and kept until userOverridesChanged drops it, which spares normalising each entry
    // on every query. Code that changes allow_ or block_ must emit that signal, or the answers
    // here go stale.
    if (!lookupKeys_) {
        lookupKeys_.emplace();
        for (const QString& entry : allow_) lookupKeys_->first.insert(normalizedForLookup(entry));
        for (const QString& entry : block_) lookupKeys_->second.insert(normalizedForLookup(entry));
    }
    // The order is the precedence: a name in both user lists counts as allowed, and either user
    // list wins over the system whitelist.
    if (lookupKeys_->first.contains(name)) return DomainOverrideState::userAllowlisted;
    if (lookupKeys_->second.contains(name)) return DomainOverrideState::userBlocklisted;
    if (shared::SystemWhitelist::contains(name.toStdString())) {
        const auto enabled = config_.enabledCategories();
        for (const auto& tracker : shared::BlocklistCategory::deviceTrackerCategories()) {
            // One enabled device-tracker category is enough for a whitelisted name to be reported
            // as automatic.
            if (enabled.count(tracker)) return DomainOverrideState::automatic;
        }
        return DomainOverrideState::systemWhitelisted;
    }
    return DomainOverrideState::automatic;
}

}  // namespace ferrow::app
