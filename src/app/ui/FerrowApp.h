#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "app/core/AppArguments.h"
#include "platform/Logger.h"

class QNetworkAccessManager;
class QQmlApplicationEngine;
class QQuickWindow;

namespace ferrow::app {

class AccountService;
class ActivityCoordinator;
class DeepLinkRouter;
class ExpertModeManager;
class LanguageManager;
class Localizer;
class NetworkClient;
class NotificationManager;
class NotificationSink;
class Palette;
class Preferences;
class SecretStore;
class SessionManager;
class SingleInstance;
class StatusItemHost;
class TimerScheduler;

// The Ferrow process: one instance per user (a second one forwards its
// arguments and exits), the core services over the preferences in the state
// folder, the account service on the backend of the command line (or the
// build's defaults), the status item where the desktop has a tray, the main
// window on demand, and a clean quit from the menu, SIGTERM or SIGINT (lock
// and socket released, preferences flushed, exit status 0). Needs a
// QApplication.
class FerrowApp : public QObject {
    Q_OBJECT
public:
    FerrowApp(AppArguments arguments, QStringList rawArguments);
    ~FerrowApp() override;

    // Runs until quit; the process's exit status.
    int run();

private:
    int runSecondary();
    void startServices(const QString& stateDirectory, const QString& runtimeDirectory);
    void startAccount(const QString& stateDirectory);
    void handleArguments(const QStringList& arguments, bool forwarded);
    void showMainWindow();
    void shutDown();

    AppArguments arguments_;
    QStringList rawArguments_;
    platform::Logger logger_;
    std::unique_ptr<TimerScheduler> scheduler_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<Localizer> localizer_;
    std::unique_ptr<LanguageManager> languages_;
    std::unique_ptr<Palette> palette_;
    std::unique_ptr<DeepLinkRouter> router_;
    std::unique_ptr<ActivityCoordinator> activity_;
    std::unique_ptr<ExpertModeManager> expertMode_;
    std::unique_ptr<NotificationSink> notificationSink_;
    std::unique_ptr<NotificationManager> notifications_;
    std::unique_ptr<SecretStore> secretStore_;
    std::unique_ptr<SessionManager> sessionManager_;
    std::unique_ptr<AccountService> account_;
    std::unique_ptr<QNetworkAccessManager> networkManager_;
    std::unique_ptr<NetworkClient> networkClient_;
    std::unique_ptr<StatusItemHost> statusItem_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* mainWindow_ = nullptr;
};

}  // namespace ferrow::app
