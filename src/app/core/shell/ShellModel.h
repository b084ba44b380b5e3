#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/account/AuthState.h"
#include "app/core/foundation/AppVersion.h"
#include "app/core/protection/ProtectionState.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/system/ExtensionStatus.h"
#include "platform/Logger.h"

namespace ferrow::app {

class AboutModel;
class ParentalLockActions;
class ConnectionStateModel;
class Localizer;
class Preferences;
class Scheduler;

// What the frame of both surfaces (popover and main window) shows of the
// application's services, in one place for QML: the protection and lock
// states, the modes, the signed-in account, the backend connection, the
// update and tour flags, and the services themselves for the pages (null
// where not built). Each value follows its service; where a service is
// absent the value keeps what its setter gave it (previews and tests).
// Main thread.
class ShellModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appState READ appState CONSTANT)
    Q_PROPERTY(QObject* blocklistManager READ blocklistManager CONSTANT)
    Q_PROPERTY(QObject* blocklistUpdateService READ blocklistUpdateService CONSTANT)
    Q_PROPERTY(QObject* blocklistVersionModel READ blocklistVersionModel CONSTANT)
    Q_PROPERTY(QObject* uninstallService READ uninstallService CONSTANT)
    Q_PROPERTY(QObject* notificationManager READ notificationManager CONSTANT)
    Q_PROPERTY(QObject* adminUnlockManager READ adminUnlockManager CONSTANT)
    Q_PROPERTY(QObject* deepLinkRouter READ deepLinkRouter CONSTANT)
    Q_PROPERTY(QObject* accountService READ accountService CONSTANT)
    Q_PROPERTY(QObject* webSocketManager READ webSocketManager CONSTANT)
    Q_PROPERTY(QObject* daemonClient READ daemonClient CONSTANT)
    Q_PROPERTY(QObject* parentalLockManager READ parentalLockManager CONSTANT)
    // The headers' lock button and badge: the lock with its locking state
    // (null without the daemon's lock manager).
    Q_PROPERTY(QObject* lockActions READ lockActions CONSTANT)
    Q_PROPERTY(QObject* developerModeManager READ developerModeManager CONSTANT)
    Q_PROPERTY(QObject* expertModeManager READ expertModeManager CONSTANT)
    Q_PROPERTY(QObject* languageManager READ languageManager CONSTANT)
    Q_PROPERTY(QObject* accessController READ accessController CONSTANT)
    Q_PROPERTY(QObject* onboardingManager READ onboardingManager CONSTANT)
    Q_PROPERTY(QObject* wifiDetector READ wifiDetector CONSTANT)
    Q_PROPERTY(QObject* extensionManager READ extensionManager CONSTANT)
    Q_PROPERTY(QObject* appUpdateDelegate READ appUpdateDelegate CONSTANT)
    Q_PROPERTY(QObject* preferences READ preferencesObject CONSTANT)
    Q_PROPERTY(QObject* connection READ connectionObject CONSTANT)
    Q_PROPERTY(QObject* about READ aboutObject CONSTANT)
    Q_PROPERTY(QObject* accountScreen READ accountScreen NOTIFY accountModelsChanged)
    Q_PROPERTY(QObject* accountSections READ accountSections NOTIFY accountModelsChanged)
    Q_PROPERTY(QObject* settingsScreen READ settingsScreen NOTIFY settingsScreenChanged)
    Q_PROPERTY(QObject* settingsNavigation READ settingsNavigation CONSTANT)

    Q_PROPERTY(bool filteringEnabled READ filteringEnabled NOTIFY protectionChanged)
    Q_PROPERTY(bool isProtectionActive READ isProtectionActive NOTIFY protectionChanged)
    // ProtectionState's name: "checking", "active", "paused", "unavailable"
    // or "failed".
    Q_PROPERTY(QString protectionState READ protectionStateName NOTIFY protectionChanged)
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY lockChanged)
    Q_PROPERTY(bool lockLocked READ lockLocked NOTIFY lockChanged)
    Q_PROPERTY(bool settingsUnlocked READ settingsUnlocked NOTIFY lockChanged)
    Q_PROPERTY(bool settingsLockClosed READ settingsLockClosed NOTIFY lockChanged)
    Q_PROPERTY(bool showUnlockSlideOver READ showUnlockSlideOver WRITE setShowUnlockSlideOver NOTIFY
                   showUnlockSlideOverChanged)
    Q_PROPERTY(bool expertMode READ expertMode NOTIFY expertModeChanged)
    Q_PROPERTY(bool developerMode READ developerMode NOTIFY developerModeChanged)
    Q_PROPERTY(int refreshTrigger READ refreshTrigger NOTIFY refreshTriggerChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(bool tourActive READ tourActive NOTIFY tourActiveChanged)
    Q_PROPERTY(QString authKind READ authKind NOTIFY authChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY authChanged)
    Q_PROPERTY(bool emailVerified READ emailVerified NOTIFY authChanged)
    Q_PROPERTY(QString accountInitials READ accountInitials NOTIFY authChanged)
    Q_PROPERTY(int tipsRevision READ tipsRevision NOTIFY tipsChanged)
public:
    struct Inputs {
        AppEnvironment environment;
        Preferences* preferences = nullptr;
        Scheduler& scheduler;
        const Localizer* localizer = nullptr;
        std::function<void(const QUrl&)> openUrl;
        // The popover header's button (the delegate's openMainView).
        std::function<void()> openMainView;
        QUrl websiteBase;
        AppVersion version = AppVersion::current();
        // The update banner's install button (the delegate's checkForUpdates).
        std::function<void()> checkForUpdates = {};
        // Where the header's lock button writes a failed lock.
        std::optional<platform::Logger> lockButtonLog = std::nullopt;
    };

    explicit ShellModel(Inputs inputs, QObject* parent = nullptr);
    ~ShellModel() override;

    // The base address of the product's web site fixed by the build.
    static QUrl defaultWebsiteBase();

    const AppEnvironment& environment() const { return inputs_.environment; }
    QObject* appState() const;
    QObject* blocklistManager() const;
    QObject* blocklistUpdateService() const;
    QObject* blocklistVersionModel() const;
    QObject* uninstallService() const;
    QObject* notificationManager() const;
    QObject* adminUnlockManager() const;
    QObject* deepLinkRouter() const;
    QObject* accountService() const;
    QObject* webSocketManager() const;
    QObject* daemonClient() const;
    QObject* parentalLockManager() const;
    QObject* lockActions() const;
    QObject* developerModeManager() const;
    QObject* expertModeManager() const;
    QObject* languageManager() const;
    QObject* accessController() const;
    QObject* onboardingManager() const;
    QObject* wifiDetector() const;
    QObject* extensionManager() const;
    QObject* appUpdateDelegate() const;
    QObject* preferencesObject() const;
    ConnectionStateModel& connection() const { return *connection_; }
    AboutModel& about() const { return *about_; }
    QObject* connectionObject() const;
    QObject* aboutObject() const;
    // The account page's models (AccountScreenModel, AccountSectionsModel);
    // null until the application sets them. Not owned.
    QObject* accountScreen() const { return accountScreen_; }
    QObject* accountSections() const { return accountSections_; }
    void setAccountModels(QObject* screen, QObject* sections);
    // The settings page's model (SettingsScreenModel); null until set. Not owned.
    QObject* settingsScreen() const { return settingsScreen_; }
    void setSettingsScreen(QObject* screen);
    // The process's requests for a settings sub-page (SettingsNavigation).
    QObject* settingsNavigation() const;

    // The switch as every surface shows it (as it was before a switch of
    // protection under way).
    bool filteringEnabled() const { return filtering_; }
    // The extension installed or running, and filtering on.
    bool isProtectionActive() const;
    static bool isProtectionActive(ExtensionStatus::Kind extension, bool filtering);
    ProtectionState::Kind protectionState() const;
    QString protectionStateName() const { return QString::fromLatin1(ProtectionState::name(protectionState())); }
    bool lockEnabled() const { return lockEnabled_; }
    bool lockLocked() const { return lockLocked_; }
    bool settingsUnlocked() const { return lockEnabled_ && !lockLocked_; }
    bool settingsLockClosed() const { return lockEnabled_ && lockLocked_; }
    bool showUnlockSlideOver() const { return slideOver_; }
    void setShowUnlockSlideOver(bool value);
    bool expertMode() const { return expert_; }
    bool developerMode() const { return developer_; }
    int refreshTrigger() const { return refreshTrigger_; }
    bool updateAvailable() const { return updateAvailable_; }
    bool tourActive() const { return tourActive_; }
    const AuthState& auth() const { return auth_; }
    QString authKind() const;
    QString accountEmail() const;
    bool emailVerified() const;
    QString accountInitials() const;
    int tipsRevision() const { return tipsRevision_; }
    // The page last chosen on a surface in this run ("app.selectedTab"'s
    // raw text; empty before the first choice). Such a page shows whatever
    // the mode, as a link into an expert page asks; a page stored by an
    // earlier run does not.
    const QString& chosenPage() const { return chosenPage_; }
    void setChosenPage(const QString& raw);
    // An English key in the interface language.
    QString localized(const QString& key) const;

    // Values of absent services (previews, tests).
    void setFilteringEnabled(bool value);
    void setExtensionStatus(ExtensionStatus::Kind kind);
    // Whether the extension's first check has returned (unbound: it has).
    void setExtensionChecked(bool checked);
    // Whether the set-up has completed once (unbound: it has).
    void setSetupCompleted(bool completed);
    void setLockState(bool enabled, bool locked);
    void setExpertMode(bool value);
    void setDeveloperMode(bool value);
    void setRefreshTrigger(int value);
    void setUpdateAvailable(bool value);
    void setTourActive(bool value);
    void setAuthState(const AuthState& state);

    Q_INVOKABLE void openMainWindow();
    // "Install Now" of the update banner: the user's update check.
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void requestUnlock();
    // Ends the guided tour for good.
    Q_INVOKABLE void completeTour();
    // The tip of a screen ("blocklists", "statistics", "settings") shows once
    // the tour was completed and until it is dismissed.
    Q_INVOKABLE bool tipVisible(const QString& screen) const;
    Q_INVOKABLE void dismissTip(const QString& screen);

signals:
    void protectionChanged();
    void lockChanged();
    void showUnlockSlideOverChanged();
    void expertModeChanged();
    void developerModeChanged();
    void refreshTriggerChanged();
    void updateAvailableChanged();
    void tourActiveChanged();
    void authChanged();
    void tipsChanged();
    void accountModelsChanged();
    void settingsScreenChanged();
    void chosenPageChanged();

private:
    void follow();

    Inputs inputs_;
    std::unique_ptr<ConnectionStateModel> connection_;
    std::unique_ptr<AboutModel> about_;
    ParentalLockActions* lockActions_ = nullptr;
    bool filtering_ = false;
    ExtensionStatus::Kind extension_ = ExtensionStatus::Kind::unknown;
    bool extensionChecked_ = true;
    bool setupCompleted_ = true;
    bool lockEnabled_ = false;
    bool lockLocked_ = false;
    bool slideOver_ = false;
    bool expert_ = false;
    bool developer_ = false;
    int refreshTrigger_ = 0;
    bool updateAvailable_ = false;
    bool tourActive_ = false;
    AuthState auth_ = AuthState::signedOut();
    int tipsRevision_ = 0;
    QString chosenPage_;
    QPointer<QObject> accountScreen_;
    QPointer<QObject> accountSections_;
    QPointer<QObject> settingsScreen_;
};

}  // namespace ferrow::app
