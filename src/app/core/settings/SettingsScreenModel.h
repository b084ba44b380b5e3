#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <memory>
#include <functional>
#include <optional>

#include "app/core/daemon/ComponentStatus.h"
#include "app/core/foundation/AppLanguage.h"
#include "app/core/foundation/AppVersion.h"
#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/settings/SettingsSubDestination.h"
#include "app/core/foundation/FailureReason.h"
#include "app/core/networks/TrustedNetworkSummary.h"
#include "app/core/system/ExtensionStatus.h"
#include "app/core/system/ProxyStatus.h"
#include "platform/Logger.h"
#include "shared/InstalledBlocklistInfo.h"

namespace ferrow::app {

class AccountService;
class AppProxyManager;
class AppState;
class BlocklistUpdateService;
class DNSProxyManager;
class ExtensionManager;
class LanguageManager;
class Localizer;
class ParentalLockManager;
class Preferences;
class Scheduler;
class SettingsNavigation;
class SubNavigationManager;
class SwitchingComponents;

// The settings page: its sub-page stack and the requests of other screens,
// the start-up switches (launch at login, quit protection, always-on), the
// language choice (applied at once), the product e-mail preference,
// the component status lines, the developer-mode unlock and the repair
// entry. Only user input writes: the appearance refresh reads. Main thread.
class SettingsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* navigation READ navigationObject CONSTANT)
    Q_PROPERTY(QString currentSubPage READ currentSubPage NOTIFY currentSubPageChanged)
    Q_PROPERTY(QObject* trustedNetworksModel READ trustedNetworksModel CONSTANT)
    Q_PROPERTY(QObject* exceptionsModel READ exceptionsModel CONSTANT)

    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY startupChanged)
    Q_PROPERTY(bool quitProtectionEnabled READ quitProtectionEnabled NOTIFY startupChanged)
    Q_PROPERTY(bool alwaysOnEnabled READ alwaysOnEnabled NOTIFY startupChanged)
    Q_PROPERTY(bool lockEngaged READ lockEngaged NOTIFY startupChanged)
    Q_PROPERTY(QString launchAtLoginError READ launchAtLoginError NOTIFY startupChanged)
    Q_PROPERTY(QString alwaysOnError READ alwaysOnError NOTIFY startupChanged)
    Q_PROPERTY(int trustedNetworkCount READ trustedNetworkCount NOTIFY trustedNetworkCountChanged)
    // Of those, how many pause protection, and how many wait to be confirmed.
    Q_PROPERTY(int trustedNetworksInEffect READ trustedNetworksInEffect NOTIFY trustedNetworkCountChanged)
    Q_PROPERTY(int trustedNetworksAwaitingConfirmation READ trustedNetworksAwaitingConfirmation NOTIFY
                   trustedNetworkCountChanged)
    // "loading" until the first count arrives (no "No networks configured"
    // before then), "failed" while none could be read, else "counted".
    Q_PROPERTY(QString trustedNetworksCountState READ trustedNetworksCountState NOTIFY trustedNetworkCountChanged)

    Q_PROPERTY(QStringList languageNames READ languageNames NOTIFY languageChanged)
    Q_PROPERTY(int selectedLanguageIndex READ selectedLanguageIndex WRITE setSelectedLanguageIndex NOTIFY languageChanged)
    Q_PROPERTY(QString selectedLanguageName READ selectedLanguageName NOTIFY languageChanged)

    Q_PROPERTY(bool showMarketingRow READ showMarketingRow NOTIFY marketingChanged)
    Q_PROPERTY(bool marketingOptIn READ marketingOptIn NOTIFY marketingChanged)
    Q_PROPERTY(bool isUpdatingMarketingPref READ isUpdatingMarketingPref NOTIFY marketingChanged)

    Q_PROPERTY(QString appVersionText READ appVersionText CONSTANT)
    Q_PROPERTY(bool automaticUpdates READ automaticUpdates NOTIFY automaticUpdatesChanged)
    Q_PROPERTY(QString dnsProxyStatus READ dnsProxyStatus NOTIFY componentsChanged)
    Q_PROPERTY(QString dnsProxyDetail READ dnsProxyDetail NOTIFY componentsChanged)
    Q_PROPERTY(QString contentFilterStatus READ contentFilterStatusKey NOTIFY componentsChanged)
    Q_PROPERTY(QString contentFilterDetail READ contentFilterDetail NOTIFY componentsChanged)
    Q_PROPERTY(QString daemonStatus READ daemonStatusKey NOTIFY componentsChanged)
    Q_PROPERTY(QString daemonDetail READ daemonDetail NOTIFY componentsChanged)
    Q_PROPERTY(QString blocklistDetail READ blocklistDetail NOTIFY componentsChanged)
    Q_PROPERTY(QString blocklistActivity READ blocklistActivity NOTIFY componentsChanged)
    Q_PROPERTY(QString blocklistActivityText READ blocklistActivityText NOTIFY componentsChanged)
    // Why the last update failed, in the chosen language; empty unless it failed.
    Q_PROPERTY(QString blocklistFailure READ blocklistFailure NOTIFY componentsChanged)
    Q_PROPERTY(bool blocklistBusy READ blocklistBusy NOTIFY componentsChanged)
    Q_PROPERTY(bool needsRepair READ needsRepair NOTIFY componentsChanged)
    Q_PROPERTY(bool showDeveloperModeToast READ showDeveloperModeToast NOTIFY showDeveloperModeToastChanged)

public:
    static constexpr std::chrono::milliseconds developerToastDuration{2000};
    static constexpr const char16_t* launchAtLoginKey = u"launchAtLogin";
    // Launch at login was off and Always-On switched it on: switching
    // Always-On off switches it off again.
    static constexpr const char16_t* launchAtLoginSetByAlwaysOnKey = u"launchAtLogin.setByAlwaysOn";

    // What the "Components" lines show; read from the services where they
    // exist, else set by the caller (previews).
    struct Components {
        ExtensionStatus extension;
        // The extensions' first check has returned (before it, `unknown` is "Checking...").
        bool extensionChecked = true;
        ProxyStatus proxy = ProxyStatus::Kind::disabled;
        bool contentFilterActivatedAndEnabled = false;
        bool contentFilterConnected = false;
        ExtensionStatus contentFilter;
        std::optional<QString> extensionVersion, extensionBuild;
        std::optional<QString> contentFilterVersion, contentFilterBuild;
        ComponentStatus daemon = ComponentStatus::notInstalled;
        std::optional<QString> daemonVersion;
        // The installed blocklist's facts; absent: not read (none installed).
        // Its summary is written in the locale of the moment it is read.
        std::optional<shared::InstalledBlocklistInfo> blocklistInfo;
        // "idle", "busy" or "failed", and the line's text ("Error" when failed).
        QString blocklistActivity = QStringLiteral("idle");
        QString blocklistActivityText = QStringLiteral("Installed");
        // Why the last update failed; empty unless failed. Shown whole, under the line.
        FailureReason blocklistFailure;
        // An update check runs, or the daemon has not answered one yet.
        bool blocklistChecking = false;
    };

    struct Services {
        Preferences& preferences;
        Scheduler& scheduler;
        ParentalLockManager* lock = nullptr;
        LanguageManager* languages = nullptr;
        const Localizer* localizer = nullptr;
        AccountService* account = nullptr;
        AppState* appState = nullptr;
        ExtensionManager* extensions = nullptr;
        DNSProxyManager* dnsProxy = nullptr;
        AppProxyManager* appProxy = nullptr;
        BlocklistUpdateService* blocklistUpdates = nullptr;
        // The two sub-pages' models (TrustedNetworksModel, ExceptionsModel); may be null.
        QObject* trustedNetworksModel = nullptr;
        QObject* exceptionsModel = nullptr;
        // The process's holder when null.
        SettingsNavigation* navigation = nullptr;
        // Register (true) or unregister (false); false with the reason in the text.
        std::function<bool(bool, FailureReason&)> setLaunchAtLogin = {};
        std::function<bool(bool, FailureReason&)> setAlwaysOnMode = {};
        std::function<void()> checkForUpdates = {};
        // Whether the application updater checks by itself; absent: it does not.
        std::function<bool()> automaticUpdateChecks = {};
        std::function<void()> openRepairWindow = {};
        // True on the tap that unlocks developer mode.
        std::function<bool()> registerDeveloperTap = {};
        // The daemon's trusted networks summed up; nothing on failure.
        std::function<void(std::function<void(std::optional<TrustedNetworkSummary>)>)> countTrustedNetworks = {};
        AppVersion version = AppVersion::current();
    };

    SettingsScreenModel(Services services, platform::Logger logger, QObject* parent = nullptr);
    ~SettingsScreenModel() override;

    SubNavigationManager& navigation() const { return *stack_; }
    QObject* navigationObject() const;
    QString currentSubPage() const;
    QObject* trustedNetworksModel() const { return services_.trustedNetworksModel; }
    QObject* exceptionsModel() const { return services_.exceptionsModel; }

    bool launchAtLogin() const;
    bool quitProtectionEnabled() const;
    bool alwaysOnEnabled() const;
    // Parental control enabled and locked.
    bool lockEngaged() const;
    // Why the last change of the switch failed, in the chosen language; empty when it did not.
    QString launchAtLoginError() const { return launchAtLoginError_.shown(services_.localizer); }
    QString alwaysOnError() const { return alwaysOnError_.shown(services_.localizer); }
    int trustedNetworkCount() const { return trustedNetworks_.configured; }
    int trustedNetworksInEffect() const { return trustedNetworks_.inEffect; }
    int trustedNetworksAwaitingConfirmation() const { return trustedNetworks_.awaitingConfirmation; }
    QString trustedNetworksCountState() const;

    QStringList languageNames() const;
    int selectedLanguageIndex() const;
    void setSelectedLanguageIndex(int index);
    QString selectedLanguageName() const;

    bool showMarketingRow() const;
    bool marketingOptIn() const { return marketingOptIn_; }
    bool isUpdatingMarketingPref() const { return updatingMarketing_; }
    bool hasLoadedMarketingPref() const { return loadedMarketing_; }

    QString appVersionText() const;
    // The updater's own setting, as read when the page last appeared.
    bool automaticUpdates() const { return automaticUpdates_; }
    const Components& components() const { return components_; }
    void setComponents(const Components& components);
    QString dnsProxyStatus() const;
    QString dnsProxyDetail() const;
    ComponentStatus contentFilterStatus() const;
    QString contentFilterStatusKey() const;
    QString contentFilterDetail() const;
    QString daemonStatusKey() const;
    QString daemonDetail() const;
    QString blocklistDetail() const;
    // "missing" while idle with no blocklist installed (its text then empty).
    QString blocklistActivity() const;
    QString blocklistActivityText() const;
    QString blocklistFailure() const;
    // The refresh control takes no click: a download runs or a check is unanswered.
    bool blocklistBusy() const {
        return components_.blocklistActivity == QLatin1String("busy") || components_.blocklistChecking;
    }
    bool needsRepair() const;
    bool showDeveloperModeToast() const { return developerToast_; }

    // The lines' keys: "running", "installed", "pending", "error", and
    // "notInstalled" before set-up completes, "missing" after (and
    // "checking" for the two extensions before their first check, and
    // "starting" or "stopping" for those a switch of protection moves).
    // statusKey() is the key of a status before set-up.
    static QString statusKey(ComponentStatus status);

    // A page comes on screen (runs the appearance refresh and consumes a
    // pending request) or is taken down (the stack goes back to the root,
    // so a page built again starts there; the popover and the window may
    // each show one).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void refreshOnAppear();
    Q_INVOKABLE void handlePendingDestination();
    Q_INVOKABLE void openSubPage(const QString& destination);
    Q_INVOKABLE void closeTrustedNetworks();
    Q_INVOKABLE void closeExceptions();

    // User input on the start-up rows (switches and row taps).
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void setQuitProtection(bool enabled);
    Q_INVOKABLE void setAlwaysOn(bool enabled);
    Q_INVOKABLE void toggleLaunchAtLogin();
    Q_INVOKABLE void toggleQuitProtection();
    Q_INVOKABLE void toggleAlwaysOn();
    Q_INVOKABLE void requestUpdateCheck();

    // User input on the product e-mail row.
    Q_INVOKABLE void setMarketingOptIn(bool optIn);
    Q_INVOKABLE void toggleMarketingOptIn();

    Q_INVOKABLE void refreshComponentStatus();
    Q_INVOKABLE void refreshBlocklist();
    Q_INVOKABLE void handleAppVersionTap();
    Q_INVOKABLE void startRepair();

signals:
    void currentSubPageChanged();
    void startupChanged();
    void trustedNetworkCountChanged();
    void languageChanged();
    void marketingChanged();
    void componentsChanged();
    void automaticUpdatesChanged();
    void showDeveloperModeToastChanged();

private:
    bool setupCompleted() const;
    QString lineKey(ComponentStatus status) const;
    // The two extensions' lines and the repair as read, without a switch under way.
    QString dnsProxyReading() const;
    QString contentFilterReading() const;
    bool needsRepairReading() const;
    bool accountOptIn() const;
    void saveMarketingPreference(bool optIn);
    Task<void> runMarketingSave(bool optIn);
    Task<void> runComponentRefresh();
    void syncComponentStatus();
    void readComponents();
    void countTrustedNetworks();
    void setLaunchAtLoginStored(bool enabled);
    bool applyLaunchAtLogin(bool enabled);

    Services services_;
    platform::Logger logger_;
    SettingsNavigation* navigation_;
    SubNavigationManager* stack_;
    int shown_ = 0;
    FailureReason launchAtLoginError_;
    FailureReason alwaysOnError_;
    TrustedNetworkSummary trustedNetworks_;
    bool trustedNetworksCounted_ = false;
    bool trustedNetworksCountFailed_ = false;
    bool marketingOptIn_ = false;
    bool updatingMarketing_ = false;
    bool loadedMarketing_ = false;
    Components components_;
    bool automaticUpdates_ = false;
    bool developerToast_ = false;
    std::unique_ptr<SwitchingComponents> switching_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    TaskScope tasks_;
};

}  // namespace ferrow::app
