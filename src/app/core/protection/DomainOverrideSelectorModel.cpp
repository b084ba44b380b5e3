/*
 * Keeps the override shown for one domain in step with the blocklist manager and saves a new
 * choice. Outside a save the state is derived from the manager whenever the domain, the manager or
 * its lists change. A choice shows the new state at once, blocks further presses through
 * `updating_`, and is then saved as a removal followed by an addition. The end of that chain
 * either confirms the new state or puts the previous one back. Callbacks hold a weak pointer to
 * `alive_`, so those arriving after destruction do nothing.
 */
#include "app/core/protection/DomainOverrideSelectorModel.h"

#include <QTimer>
#include <chrono>

#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"

namespace ferrow::app {

DomainOverrideSelectorModel::DomainOverrideSelectorModel(QObject* parent) : QObject(parent) {}

// The callbacks test whether their weak pointer has expired, not the flag's value. `alive_` is the
// last member declared, so it is the first one destroyed.
DomainOverrideSelectorModel::~DomainOverrideSelectorModel() {
    *alive_ = false;
    pulseEnd_.cancel();
}

QString DomainOverrideSelectorModel::stateName(DomainOverrideState state) {
    switch (state) {
        case DomainOverrideState::systemWhitelisted: return QStringLiteral("systemWhitelisted");
        case DomainOverrideState::userAllowlisted: return QStringLiteral("userAllowlisted");
        case DomainOverrideState::userBlocklisted: return QStringLiteral("userBlocklisted");
        case DomainOverrideState::automatic: return QStringLiteral("auto");
    }
    return {};
}

// Searches through stateName, so both directions share one spelling, including "auto" for
// automatic. An unknown name gives nothing.
std::optional<DomainOverrideState> DomainOverrideSelectorModel::stateFromName(const QString& name) {
    for (auto state : {DomainOverrideState::systemWhitelisted, DomainOverrideState::userAllowlisted,
                       DomainOverrideState::userBlocklisted, DomainOverrideState::automatic}) {
        if (stateName(state) == name) return state;
    }
    return std::nullopt;
}

void DomainOverrideSelectorModel::setDomain(const QString& domain) {
    if (domain_ == domain) return;
    domain_ = domain;
    emit domainChanged();
    derive();
}

void DomainOverrideSelectorModel::setBlocklistManager(BlocklistManager* manager) {
    if (blocklist_ == manager) return;
    // Without this the former manager's list changes would go on triggering derive.
    disconnect(listsConnection_);
    blocklist_ = manager;
    if (manager) {
        listsConnection_ = connect(manager, &BlocklistManager::userOverridesChanged, this, &DomainOverrideSelectorModel::derive);
    }
    emit inputsChanged();
    derive();
}

void DomainOverrideSelectorModel::setParentalLockManager(ParentalLockManager* lock) {
    if (lock_ == lock) return;
    lock_ = lock;
    emit inputsChanged();
}

void DomainOverrideSelectorModel::setDisabled(bool value) {
    if (disabled_ == value) return;
    disabled_ = value;
    emit inputsChanged();
    // `buttonsEnabled` depends on this flag but is notified by stateChanged, so both signals are
    // needed.
    emit stateChanged();
}

// With no manager or an empty domain the state is automatic. An unchanged state emits nothing.
void DomainOverrideSelectorModel::derive() {
    const auto state = blocklist_ && !domain_.isEmpty() ? blocklist_->overrideState(domain_) : DomainOverrideState::automatic;
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
}

bool DomainOverrideSelectorModel::buttonsEnabled() const {
    return state_ != DomainOverrideState::systemWhitelisted && !updating_ && !disabled_;
}

QString DomainOverrideSelectorModel::text(const QString& source) const {
    return localizer_ ? localizer_->localized(source) : source;
}

// The domain is inserted after the translation, so the catalogue is searched for the text with
// "%1" still in it.
QString DomainOverrideSelectorModel::accessibilityText() const {
    switch (state_) {
        case DomainOverrideState::systemWhitelisted:
            return text(QStringLiteral("Domain %1 is system protected and cannot be modified")).arg(domain_);
        case DomainOverrideState::userAllowlisted: return text(QStringLiteral("Domain %1 is allowed by you")).arg(domain_);
        case DomainOverrideState::userBlocklisted: return text(QStringLiteral("Domain %1 is blocked by you")).arg(domain_);
        case DomainOverrideState::automatic: return text(QStringLiteral("Domain %1 uses default rules")).arg(domain_);
    }
    return {};
}

void DomainOverrideSelectorModel::choose(const QString& name) {
    if (auto state = stateFromName(name)) choose(*state);
}

// Presses are ignored while a save runs, for a system-whitelisted domain, without a manager, or
// when the state is already the chosen one. Under an active lock the press only requests the
// unlock; the choice is not kept for later.
void DomainOverrideSelectorModel::choose(DomainOverrideState next) {
    if (!buttonsEnabled() || next == DomainOverrideState::systemWhitelisted || !blocklist_) return;
    if (next == state_) return;
    if (lock_ && lock_->isLockActive()) {
        lock_->requestUnlock();
        return;
    }
    const DomainOverrideState previous = state_;
    state_ = next;
    pulse_ = next;
    // Set before `save`: if the manager answered at once, setting it afterwards would leave the
    // buttons disabled.
    updating_ = true;
    emit stateChanged();
    std::weak_ptr<bool> alive = alive_;
    // Ends the button's pulse after 200 ms, independently of how long the save takes.
    auto endPulse = [this, alive] {
        if (alive.expired()) return;
        pulse_.reset();
        emit stateChanged();
    };
    if (scheduler_) {
        pulseEnd_ = scheduler_->schedule(std::chrono::milliseconds(200), endPulse);
    } else {
        QTimer::singleShot(200, this, endPulse);
    }
    save(previous, next);
}

// Takes the domain out of its previous list, then puts it into the next one. From userAllowlisted
// to userBlocklisted this means removeFromAllowlist, then blockDomain; from userAllowlisted to
// automatic the removal is enough and `add` just reports success.
void DomainOverrideSelectorModel::save(DomainOverrideState previous, DomainOverrideState next) {
    std::weak_ptr<bool> alive = alive_;
    // The second step may run after the manager has been destroyed; the guarded pointer then reads
    // null and `add` reports a failure.
    QPointer<BlocklistManager> manager = blocklist_;
    // Copied so that a setDomain during the save cannot send the second step or the notification
    // to another domain.
    const QString domain = domain_;
    auto finish = [this, alive, previous, next, domain](std::optional<QString> failure) {
        if (alive.expired()) return;
        if (!failure) {
            updating_ = false;
            emit stateChanged();
            if (notifications_) notifications_->sendDomainOverrideNotification(domain, next);
            return;
        }
        state_ = previous;
        updating_ = false;
        emit stateChanged();
        // The pattern and the manager's reason are looked up separately, then joined.
        emit error(text(QStringLiteral("Failed to update domain: %1")).arg(text(*failure)));
    };
    auto add = [manager, domain, next, finish]() {
        if (!manager) return finish(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "The blocklist manager went away")));
        if (next == DomainOverrideState::userAllowlisted) return manager->allowDomain(domain, finish);
        if (next == DomainOverrideState::userBlocklisted) return manager->blockDomain(domain, finish);
        finish(std::nullopt);
    };
    // A failed removal ends the chain here, so the addition is not attempted.
    auto then = [add, finish](std::optional<QString> failure) {
        if (failure) return finish(failure);
        add();
    };
    if (previous == DomainOverrideState::userAllowlisted) return manager->removeFromAllowlist(domain, then);
    if (previous == DomainOverrideState::userBlocklisted) return manager->removeFromBlocklist(domain, then);
    // Reached when the domain was in neither user list, so there is nothing to remove first.
    add();
}

}  // namespace ferrow::app
