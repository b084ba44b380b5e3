#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/core/notifications/NotificationSink.h"
#include "platform/Logger.h"

namespace ferrow::app {

// Local notifications through org.freedesktop.Notifications. "Authorised"
// means the server answers GetCapabilities. A notification of a registered
// category offers that category's actions and "default"; the identifier and
// category of each one shown are kept by the server's id, so the server's
// ActionInvoked comes back once as actionInvoked(identifier, category,
// action). Bodies are escaped (&, <, >) when the server reads markup.
class DbusNotificationSink : public NotificationSink {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    static constexpr const char* defaultAction = "default";

    DbusNotificationSink(QDBusConnection bus, platform::Logger logger, QObject* parent = nullptr);

    void requestAuthorization(AuthorizationHandler handler) override;
    void setCategories(const QList<NotificationCategory>& categories) override;
    void add(const NotificationRequest& request, Completion completion) override;

    // Escapes the characters that body markup gives a meaning.
    static QString escapeMarkup(const QString& text);
    // The reason a call failed; noServerError when no server is on the bus.
    static QString errorText(const QDBusError& error);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown {
        QString identifier;
        QString category;
    };

    // Runs `next` once the server's capabilities are known (or could not be learnt).
    void withCapabilities(std::function<void(const QString& error)> next);
    void notify(const NotificationRequest& request, Completion completion);

    QDBusConnection bus_;
    platform::Logger logger_;
    std::optional<QStringList> capabilities_;
    QList<NotificationCategory> categories_;
    QHash<uint, Shown> shown_;
    // The server's number of a notification still shown, by our identifier:
    // a repeat with the same identifier replaces it.
    QHash<QString, uint> shownIds_;
};

}  // namespace ferrow::app
