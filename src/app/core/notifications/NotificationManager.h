#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "app/core/notifications/NotificationCategory.h"
#include "app/core/protection/DomainOverrideState.h"
#include "platform/Logger.h"

namespace ferrow::app {

class Localizer;
class NotificationSink;
class Preferences;

// The application's local notifications: four switches kept in the
// preferences (true when absent or not a Boolean; every assignment is
// written, observers hear only of changes), one sender per event, each gated
// by its switches, with texts from the platform lookup and numbers grouped in
// the current locale. Identifiers are a prefix and a fresh UUID. Main thread.
class NotificationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY
                   notificationsEnabledChanged)
    Q_PROPERTY(bool notifyOnNetworkChanges READ notifyOnNetworkChanges WRITE setNotifyOnNetworkChanges NOTIFY
                   notifyOnNetworkChangesChanged)
    Q_PROPERTY(bool notifyOnManualChanges READ notifyOnManualChanges WRITE setNotifyOnManualChanges NOTIFY
                   notifyOnManualChangesChanged)
    Q_PROPERTY(bool notifyOnBlocklistUpdates READ notifyOnBlocklistUpdates WRITE setNotifyOnBlocklistUpdates NOTIFY
                   notifyOnBlocklistUpdatesChanged)
    // False once the desktop was found without a notification server (true
    // until asked, and again after a notification got through).
    Q_PROPERTY(bool serverAvailable READ serverAvailable NOTIFY serverAvailableChanged)
public:
    static constexpr const char* updateAvailableCategory = "UPDATE_AVAILABLE";
    static constexpr const char* installUpdateAction = "INSTALL_UPDATE";
    static constexpr const char* remindLaterAction = "REMIND_LATER";

    // Reads the switches and asks for authorisation once the event loop runs.
    NotificationManager(Preferences& preferences, NotificationSink& sink, const Localizer& localizer,
                        platform::Logger logger, QObject* parent = nullptr);

    bool notificationsEnabled() const { return notificationsEnabled_; }
    bool notifyOnNetworkChanges() const { return notifyOnNetworkChanges_; }
    bool notifyOnManualChanges() const { return notifyOnManualChanges_; }
    bool notifyOnBlocklistUpdates() const { return notifyOnBlocklistUpdates_; }
    bool serverAvailable() const { return serverAvailable_; }
    void setNotificationsEnabled(bool value);
    void setNotifyOnNetworkChanges(bool value);
    void setNotifyOnManualChanges(bool value);
    void setNotifyOnBlocklistUpdates(bool value);

    // Registers the UPDATE_AVAILABLE category with its two actions.
    void configureNotificationCategories();
    void requestAuthorization();

    void sendCategoriesChangedNotification(qint64 domainCount);
    void sendOperationFailedNotification(const QString& title, const QString& message);
    void sendProtectionEnabledNotification(qint64 domainCount);
    void sendProtectionPausedNotification();
    void sendBlocklistUpdatedNotification(qint64 domainCount, std::optional<qint64> newDomainCount);
    void sendDomainOverrideNotification(const QString& domain, DomainOverrideState state);
    // The reminder of an application update; a repeat for the same build
    // replaces the one shown.
    void sendUpdateAvailableNotification(const QString& version, qint64 build);

    NotificationCategory updateAvailableCategoryDefinition() const;

signals:
    void notificationsEnabledChanged();
    void notifyOnNetworkChangesChanged();
    void notifyOnManualChangesChanged();
    void notifyOnBlocklistUpdatesChanged();
    void serverAvailableChanged();
    // The user's answer to a notification (the delegate handles UPDATE_AVAILABLE).
    void notificationResponse(const QString& identifier, const QString& category, const QString& action);

private:
    void setSwitch(bool& field, const char16_t* key, bool value, void (NotificationManager::*changed)());
    bool manualChangesAllowed() const { return notificationsEnabled_ && notifyOnManualChanges_; }
    void send(const QString& prefix, const QString& title, const QString& body, const QString& logLine);
    QString number(qint64 value) const;
    // What an answer of the sink says of the server (other errors say nothing).
    void noteServer(const QString& error);

    Preferences& preferences_;
    NotificationSink& sink_;
    const Localizer& localizer_;
    platform::Logger logger_;
    bool notificationsEnabled_;
    bool notifyOnNetworkChanges_;
    bool notifyOnManualChanges_;
    bool notifyOnBlocklistUpdates_;
    bool serverAvailable_ = true;
};

}  // namespace ferrow::app
