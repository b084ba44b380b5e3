/*
 * Decides which events become desktop notifications, words them and hands them to the sink. Each
 * sender first checks its switches, if it has any, then builds a localized text and passes it to
 * send(); the update reminder builds its own request, since it needs a stable identifier and
 * buttons. The sink answers through callbacks, and these feed noteServer(), which keeps
 * `serverAvailable_` current. A user's reaction comes back from the sink and is passed on as
 * `notificationResponse`.
 */
#include "app/core/notifications/NotificationManager.h"

#include <QLocale>
#include <QPointer>
#include <QUuid>

#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/notifications/NotificationSink.h"

namespace ferrow::app {

namespace Keys = PreferenceKeys;

// The preferences, sink and localizer are held by reference and must outlive this object. The
// switches are initialised directly rather than through their setters, so construction writes no
// preference and emits no change.
NotificationManager::NotificationManager(Preferences& preferences, NotificationSink& sink,
                                         const Localizer& localizer, platform::Logger logger, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      sink_(sink),
      localizer_(localizer),
      logger_(std::move(logger)),
      notificationsEnabled_(preferences.flag(QString::fromUtf16(Keys::notificationsEnabled))),
      notifyOnNetworkChanges_(preferences.flag(QString::fromUtf16(Keys::notifyOnNetworkChanges))),
      notifyOnManualChanges_(preferences.flag(QString::fromUtf16(Keys::notifyOnManualChanges))),
      notifyOnBlocklistUpdates_(preferences.flag(QString::fromUtf16(Keys::notifyOnBlocklistUpdates))) {
    connect(&sink_, &NotificationSink::actionInvoked, this, &NotificationManager::notificationResponse);
    // Queued, so whoever connects to `serverAvailableChanged` right after construction still hears
    // the outcome.
    QMetaObject::invokeMethod(this, &NotificationManager::requestAuthorization, Qt::QueuedConnection);
}

// Common path of the four setters; `changed` points to the signal of the switch being set. The
// field and the preference are both updated before the signal, so a slot that reads either finds
// the new value. Setting true over true still writes, which stores a value where the preference
// was absent, but emits nothing.
void NotificationManager::setSwitch(bool& field, const char16_t* key, bool value,
                                    void (NotificationManager::*changed)()) {
    const bool differs = field != value;
    field = value;
    preferences_.setBool(QString::fromUtf16(key), value);  // written on every assignment
    if (differs) emit(this->*changed)();
}

void NotificationManager::setNotificationsEnabled(bool value) {
    setSwitch(notificationsEnabled_, Keys::notificationsEnabled, value,
              &NotificationManager::notificationsEnabledChanged);
}

void NotificationManager::setNotifyOnNetworkChanges(bool value) {
    setSwitch(notifyOnNetworkChanges_, Keys::notifyOnNetworkChanges, value,
              &NotificationManager::notifyOnNetworkChangesChanged);
}

void NotificationManager::setNotifyOnManualChanges(bool value) {
    setSwitch(notifyOnManualChanges_, Keys::notifyOnManualChanges, value,
              &NotificationManager::notifyOnManualChangesChanged);
}

void NotificationManager::setNotifyOnBlocklistUpdates(bool value) {
    setSwitch(notifyOnBlocklistUpdates_, Keys::notifyOnBlocklistUpdates, value,
              &NotificationManager::notifyOnBlocklistUpdatesChanged);
}

// Only the titles are translated. The identifiers stay fixed, so a response can be matched by them
// in any language.
NotificationCategory NotificationManager::updateAvailableCategoryDefinition() const {
    return {QString::fromLatin1(updateAvailableCategory),
            {{QString::fromLatin1(installUpdateAction), localizer_.platformLocalized(QStringLiteral("Install Update")),
              true},
             {QString::fromLatin1(remindLaterAction), localizer_.platformLocalized(QStringLiteral("Remind Me Later")),
              false}}};
}

void NotificationManager::configureNotificationCategories() {
    sink_.setCategories({updateAvailableCategoryDefinition()});
    logger_.info("Notification categories configured");
}

// The answer is only logged and used to track the server: a denial is not remembered and does not
// stop later sends. The guarded pointer lets the sink answer after this object is gone.
void NotificationManager::requestAuthorization() {
    QPointer<NotificationManager> self(this);
    sink_.requestAuthorization([self](bool granted, const QString& error) {
        if (!self) return;
        self->noteServer(error);
        if (error == QLatin1String(NotificationSink::noServerError)) {
            self->logger_.warning("Notifications are not shown: %s (org.freedesktop.Notifications)",
                                  qPrintable(error));
        } else if (!error.isEmpty()) {
            self->logger_.error("Failed to request notification authorization: %s", qPrintable(error));
        } else {
            self->logger_.info("Notification authorization: %s", granted ? "granted" : "denied");
        }
    });
}

// Uses the default locale: 12345 reads "12,345" in US English.
QString NotificationManager::number(qint64 value) const { return QLocale().toString(value); }

// An empty error proves a server is there and `noServerError` proves it is missing; another error
// leaves the last finding alone. The signal marks transitions only: starting from true, the first
// missing-server answer emits, a second one does not, and the next success emits again.
void NotificationManager::noteServer(const QString& error) {
    const bool missing = error == QLatin1String(NotificationSink::noServerError);
    if (!missing && !error.isEmpty()) return;
    if (serverAvailable_ == !missing) return;
    serverAvailable_ = !missing;
    emit serverAvailableChanged();
}

// The fresh UUID keeps a notification from sharing an identifier with an earlier one of the same
// kind. Only the UUID is upper-cased; the prefix stays as given.
void NotificationManager::send(const QString& prefix, const QString& title, const QString& body,
                               const QString& logLine) {
    NotificationRequest request{prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), title, body,
                                {}};
    QPointer<NotificationManager> self(this);
    sink_.add(request, [self](const QString& error) {
        if (!self) return;
        self->noteServer(error);
        if (error.isEmpty()) return;
        // Logged at debug level because this can recur with every notification, while
        // requestAuthorization() reports the same condition as a warning.
        if (error == QLatin1String(NotificationSink::noServerError)) {
            self->logger_.debug("Notification not shown: %s", qPrintable(error));
        } else {
            self->logger_.error("Failed to send notification: %s", qPrintable(error));
        }
    });
    // Records the hand-over to the sink, not its outcome, which the callback logs. The text goes
    // through "%s" because it may contain a title or domain whose percent signs must not be read
    // as format.
    logger_.info("%s", qPrintable(logLine));
}

// Checks no switch, unlike the other senders. Build 42 gives the identifier "appupdate-update-42"
// each time, and the category ties the request to the install and remind buttons.
void NotificationManager::sendUpdateAvailableNotification(const QString& version, qint64 build) {
    NotificationRequest request{
        QStringLiteral("appupdate-update-%1").arg(build),
        localizer_.platformLocalized(QStringLiteral("Ferrow Update Available")),
        localizer_.platformLocalized(QStringLiteral("Version %1 is ready to install.")).arg(version),
        QString::fromLatin1(updateAvailableCategory)};
    QPointer<NotificationManager> self(this);
    sink_.add(request, [self](const QString& error) {
        if (!self) return;
        self->noteServer(error);
        if (error.isEmpty()) {
            self->logger_.info("[GENTLE] Posted update notification");
        } else if (error == QLatin1String(NotificationSink::noServerError)) {
            self->logger_.debug("[GENTLE] Notification not shown: %s", qPrintable(error));
        } else {
            self->logger_.error("[GENTLE] Failed to post notification: %s", qPrintable(error));
        }
    });
}

// Needs both the main switch and the one for manual changes.
void NotificationManager::sendCategoriesChangedNotification(qint64 domainCount) {
    if (!manualChangesAllowed()) return;
    send(QStringLiteral("categories-changed-"), localizer_.platformLocalized(QStringLiteral("Protection Updated")),
         localizer_.platformFormat(QStringLiteral("Protecting you from %@ domains."), {number(domainCount)}),
         QStringLiteral("Sent categories changed notification"));
}

// Failures depend on the main switch alone. Title and message are used as passed, so the caller
// supplies them already localized.
void NotificationManager::sendOperationFailedNotification(const QString& title, const QString& message) {
    if (!notificationsEnabled_) return;
    send(QStringLiteral("operation-failed-"), title, message,
         QStringLiteral("Sent operation failed notification: %1").arg(title));
}

void NotificationManager::sendProtectionEnabledNotification(qint64 domainCount) {
    if (!manualChangesAllowed()) return;
    send(QStringLiteral("protection-enabled-"), localizer_.platformLocalized(QStringLiteral("Ferrow Enabled")),
         localizer_.platformFormat(QStringLiteral("Protecting you from %@ domains."), {number(domainCount)}),
         QStringLiteral("Sent protection enabled notification"));
}

void NotificationManager::sendProtectionPausedNotification() {
    if (!manualChangesAllowed()) return;
    send(QStringLiteral("protection-paused-"), localizer_.platformLocalized(QStringLiteral("Ferrow Paused")),
         localizer_.platformLocalized(QStringLiteral("Protection paused. Your DNS queries are no longer filtered.")),
         QStringLiteral("Sent protection paused notification"));
}

void NotificationManager::sendBlocklistUpdatedNotification(qint64 domainCount, std::optional<qint64> newDomainCount) {
    if (!notificationsEnabled_ || !notifyOnBlocklistUpdates_) return;
    // The count of new domains appears only from 1 upwards; an absent, zero or negative count
    // selects the shorter text. In US English, 120000 and 350 give "Now protecting against 120,000
    // domains (+350 new)." before translation.
    const QString body =
        newDomainCount && *newDomainCount >= 1
            ? localizer_.platformFormat(QStringLiteral("Now protecting against %@ domains (+%@ new)."),
                                        {number(domainCount), number(*newDomainCount)})
            : localizer_.platformFormat(QStringLiteral("Now protecting against %@ domains."), {number(domainCount)});
    send(QStringLiteral("blocklist-updated-"), localizer_.platformLocalized(QStringLiteral("Blocklists Updated")), body,
         QStringLiteral("Sent blocklist updated notification"));
}

void NotificationManager::sendDomainOverrideNotification(const QString& domain, DomainOverrideState state) {
    if (!manualChangesAllowed()) return;
    QString format;
    // QT_TRANSLATE_NOOP only marks the literals for extraction; the lookup happens below in
    // platformFormat(), which receives a variable. A system-whitelisted domain returns before
    // anything is sent.
    switch (state) {
        case DomainOverrideState::systemWhitelisted: return;
        case DomainOverrideState::userAllowlisted:
            format = QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "%@ is now allowed."));
            break;
        case DomainOverrideState::userBlocklisted:
            format = QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "%@ is now blocked."));
            break;
        case DomainOverrideState::automatic:
            format = QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "%@ is using default rules."));
            break;
    }
    send(QStringLiteral("domain-override-"), localizer_.platformLocalized(QStringLiteral("Domain Override Updated")),
         localizer_.platformFormat(format, {domain}),
         QStringLiteral("Sent domain override notification for %1").arg(domain));
}

}  // namespace ferrow::app
