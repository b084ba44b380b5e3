#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/DomainOverrideState.h"

namespace ferrow::app {

class Localizer;
class Scheduler;

// The per-domain override control: block, default rules or allow. Shows
// the manager's state for the domain (following every change of the user
// lists), and a choice saves through the manager's list calls one after the
// other; success notifies, a failure restores the previous state and
// reports the text through `error` once. Under an active parental lock a
// press asks for the unlock panel instead. Main thread only.
class DomainOverrideSelectorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString domain READ domain WRITE setDomain NOTIFY domainChanged)
    Q_PROPERTY(ferrow::app::BlocklistManager* blocklistManager READ blocklistManager WRITE setBlocklistManager NOTIFY
                   inputsChanged)
    Q_PROPERTY(ferrow::app::ParentalLockManager* parentalLockManager READ parentalLockManager WRITE
                   setParentalLockManager NOTIFY inputsChanged)
    Q_PROPERTY(bool isDisabled READ isDisabled WRITE setDisabled NOTIFY inputsChanged)
    Q_PROPERTY(ferrow::app::NotificationManager* notificationManager READ notificationManager WRITE
                   setNotificationManager NOTIFY inputsChanged)
    // "systemWhitelisted", "userAllowlisted", "userBlocklisted" or "auto".
    Q_PROPERTY(QString currentState READ currentStateName NOTIFY stateChanged)
    Q_PROPERTY(QString selectedButton READ selectedButtonName NOTIFY stateChanged)
    Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY stateChanged)
    Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString accessibilityText READ accessibilityText NOTIFY stateChanged)
public:
    explicit DomainOverrideSelectorModel(QObject* parent = nullptr);
    ~DomainOverrideSelectorModel() override;

    // Services outside the QML inputs (none: a timer, no notification, English texts).
    void setScheduler(Scheduler* scheduler) { scheduler_ = scheduler; }
    NotificationManager* notificationManager() const { return notifications_; }
    void setNotificationManager(NotificationManager* notifications) { notifications_ = notifications; }
    void setLocalizer(const Localizer* localizer) { localizer_ = localizer; }

    const QString& domain() const { return domain_; }
    void setDomain(const QString& domain);
    BlocklistManager* blocklistManager() const { return blocklist_; }
    void setBlocklistManager(BlocklistManager* manager);
    ParentalLockManager* parentalLockManager() const { return lock_; }
    void setParentalLockManager(ParentalLockManager* lock);
    bool isDisabled() const { return disabled_; }
    void setDisabled(bool value);

    DomainOverrideState currentState() const { return state_; }
    std::optional<DomainOverrideState> selectedButton() const { return pulse_; }
    bool isUpdating() const { return updating_; }
    bool buttonsEnabled() const;
    QString accessibilityText() const;

    // A press on the button of this state ("userBlocklisted", "auto", "userAllowlisted").
    Q_INVOKABLE void choose(const QString& state);
    void choose(DomainOverrideState state);

    static QString stateName(DomainOverrideState state);
    static std::optional<DomainOverrideState> stateFromName(const QString& name);

signals:
    void domainChanged();
    void inputsChanged();
    void stateChanged();
    // A user-facing failure text.
    void error(const QString& message);

private:
    void derive();
    QString currentStateName() const { return stateName(state_); }
    QString selectedButtonName() const { return pulse_ ? stateName(*pulse_) : QString(); }
    QString text(const QString& source) const;
    void save(DomainOverrideState previous, DomainOverrideState next);

    QString domain_;
    QPointer<BlocklistManager> blocklist_;
    QPointer<ParentalLockManager> lock_;
    Scheduler* scheduler_ = nullptr;
    QPointer<NotificationManager> notifications_;
    const Localizer* localizer_ = nullptr;
    bool disabled_ = false;
    DomainOverrideState state_ = DomainOverrideState::automatic;
    std::optional<DomainOverrideState> pulse_;
    bool updating_ = false;
    ScheduledTask pulseEnd_;
    QMetaObject::Connection listsConnection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ferrow::app
