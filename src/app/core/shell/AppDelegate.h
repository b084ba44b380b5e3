#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/foundation/FailureReason.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/shell/ActivationPolicy.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/shell/MenuBarIconState.h"
#include "app/core/shell/QuitPolicy.h"
#include "app/core/shell/StatusMenuItem.h"
#include "platform/Logger.h"

namespace ferrow::app {

class ActivityCoordinator;
class AppProxyManager;
class AppUpdater;
class ExtensionHealthChecker;
class InstallerProbe;
class Localizer;
class NotificationSink;
class Preferences;
class QuitConfirmer;
class StartupCheckManager;
class StatusItemHost;
class StatusMenuModel;
class UpgradeServer;
class WindowPresenter;
class WindowRegistry;
class WindowTracker;

// The application's delegate: the launch sequence, the status item's icon
// and menu, the windows and the activation policy, update checks, the quit
// policy and termination, deep links, notification answers and the menu's
// actions. Every delayed step holds the delegate weakly. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds backgroundUpdateCheckDelay{2000};

    struct Services {
        AppEnvironment environment;
        Preferences& preferences;
        Scheduler& scheduler;
        NotificationSink& notificationSink;
        UpgradeServer& upgradeServer;
        WindowRegistry& windows;
        WindowPresenter& presenter;
        QuitConfirmer& confirmer;
        ExtensionHealthChecker& health;
        InstallerProbe& installer;
        AppProxyManager& appProxy;
        // None where the desktop has no tray.
        StatusItemHost* statusItem = nullptr;
        // The application updater's controller, made with its delegate.
        std::function<std::unique_ptr<AppUpdater>(AppUpdateDelegate&)> makeUpdater;
        std::function<std::unique_ptr<ActivityCoordinator>()> makeActivityCoordinator;
        std::function<std::unique_ptr<StartupCheckManager>()> makeStartupCheckManager;
        // Registers (true) or unregisters (false) the keep-alive agent; false
        // with the reason in `error` on failure.
        std::function<bool(bool enabled, FailureReason& error)> setAlwaysOnMode;
        // Ends the process's event loop once termination has been cleaned up.
        std::function<void()> exit;
        // The status menu's texts in the in-app language; none: English.
        const Localizer* localizer = nullptr;
        // Started by the session at login (the keep-alive agent, the
        // autostart entry) rather than by the user.
        bool startedAtLogin = false;
    };

    AppDelegate(Services services, platform::Logger logger, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate of this process, set by the launch.
    static AppDelegate* shared();

    void applicationDidFinishLaunching();

    // Quit requests: the menu's, the session's end (log out, shut down,
    // restart, SIGTERM), and the ones allowed for updates, upgrades and uninstalls.
    void quitApp();
    void requestTermination(bool sessionEnding);
    QuitPolicy::Reply applicationShouldTerminate(bool sessionEnding);
    void applicationWillTerminate();
    void unregisterAlwaysOnForUpdate();
    // Registers (true) or unregisters (false) the keep-alive agent; false,
    // logged, with the reason in `error` on failure.
    bool setAlwaysOnMode(bool enabled, FailureReason& error);

    // A second start without links (the desktop's "open again"), and links.
    void handleReopen();
    void openURLs(const QStringList& urls);
    void handleNotificationResponse(const QString& identifier, const QString& category, const QString& action);

    // The status menu's actions.
    void retryBlocklistDownload();
    void toggleFiltering();
    void toggleExpertMode();
    void checkForUpdates();
    void checkForUpdatesInBackground();
    // May be called on any thread.
    void handleUpdateAvailabilityChanged(bool available);

    // Windows.
    void togglePopover();
    void showStartupWindow();
    void openRepairWindow();
    void openMainView();
    void handleStartupComplete(StartupCheckManager* manager);

    void updateMenuBarIcon();
    void setMenuBarIconOverride(std::optional<MenuBarIconState> state);
    const std::optional<MenuBarIconState>& menuBarIconOverride() const { return menuBarIconOverride_; }
    MenuBarIconState currentIconState() const;
    // The state the icon takes without an override.
    MenuBarIconState automaticIconState() const;
    bool needsAttention() const;
    ProtectionState::Kind protectionState() const;
    bool isProtectionActive() const;
    bool hasCompletedSetup() const;
    bool isAlwaysOnEnabled() const;
    bool isQuitProtectionEnabled() const;

    ActivationPolicy activationPolicy() const { return activationPolicy_; }
    void setActivationPolicy(ActivationPolicy policy);
    bool updateAvailableForIcon() const { return updateAvailableForIcon_; }
    StatusMenuModel* statusMenu() const { return statusMenu_.get(); }
    StartupCheckManager* startupCheckManager() const { return startupCheckManager_.get(); }
    AppUpdater* updater() const { return updater_.get(); }
    ActivityCoordinator* activity() const { return activity_.get(); }
    bool isTerminated() const { return terminated_; }

signals:
    void activationPolicyChanged();
    void terminated();
    // The icon's automatic state changed (emitted as the icon is updated).
    void automaticIconStateChanged();

private:
    // Runs `work` once the launch handler has returned and no window opened
    // meanwhile waits for its first frame: start-up work never delays it.
    void afterFirstFrames(std::function<void()> work);
    // Where the desktop has no tray: the main window at a user's start.
    void openMainWindowWithoutStatusItem();
    // Where the desktop has no tray, nothing is left to reach Ferrow by once
    // its last window has closed: Ferrow quits as the menu's Quit would
    // (quit protection asks first; its Cancel opens the window again), and
    // where it may not quit (the parental lock, always-on mode) a
    // notification says that it still runs and how to open or quit it.
    void lastWindowClosed();
    Task<void> runStartupChecks();
    void applyUpdateAvailability(bool available);
    Task<void> startWiFiDetector();
    void setupMenuBar();
    void updateQuitMenuItem();
    void menuItemChosen(StatusMenuItem::Id id);
    void showMainWindow();
    StartupCheckManager& replaceStartupCheckManager();
    void terminate();
    QuitPolicy::Inputs quitInputs(bool sessionEnding) const;

    Services services_;
    platform::Logger logger_;
    std::unique_ptr<AppUpdater> updater_;
    std::unique_ptr<ActivityCoordinator> activity_;
    std::unique_ptr<StatusMenuModel> statusMenu_;
    std::unique_ptr<WindowTracker> windowTracker_;
    std::unique_ptr<StartupCheckManager> startupCheckManager_;
    std::optional<MenuBarIconState> menuBarIconOverride_;
    std::optional<MenuBarIconState> lastAutomaticIconState_;
    ActivationPolicy activationPolicy_ = ActivationPolicy::regular;
    bool updateAvailableForIcon_ = false;
    bool confirmationPending_ = false;
    // A quit asked for by closing the last window: its Cancel reopens it.
    bool reopenIfQuitCancelled_ = false;
    bool terminated_ = false;
    QMetaObject::Connection alwaysOnObserver_;
    TaskScope tasks_;
};

}  // namespace ferrow::app
