#include "screens/previews/PagePreviews.h"

#include <cerrno>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <deque>

#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/networks/TrustedNetworksModel.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/NullNotificationSink.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalLockActions.h"
#include "app/core/parental/PinChangeModel.h"
#include "app/core/parental/PinRemovalModel.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/parental/UnlockPadModel.h"
#include "app/core/parental/UserAccountSettings.h"
#include "app/core/protection/BlocklistUpdateActivity.h"
#include "app/core/protection/ExceptionsModel.h"
#include "app/core/settings/SettingsNavigation.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "app/core/shell/SubNavigationManager.h"
#include "screens/previews/AccountPagePreviews.h"

namespace ferrow::app {

namespace {

constexpr auto pageUrl = &PageHarness::pageUrl;
constexpr auto previewUrl = &PageHarness::previewUrl;

// A detector that shows fixed network values.
class PreviewWiFiDetector : public WiFiDetector {
public:
    PreviewWiFiDetector(std::optional<QString> ssid, bool onWifi, bool trusted, bool enterprise,
                        LocationAuthStatus location = LocationAuthStatus::authorizedAlways)
        : ssid_(std::move(ssid)), onWifi_(onWifi), trusted_(trusted), enterprise_(enterprise), location_(location) {}

    bool extensionsDisabledForTrust() const override { return trusted_; }
    LocationAuthStatus locationStatus() const override { return location_; }
    void requestWhenInUseAuthorization() override {}
    void recoverStaleTrustedNetworkFlag(std::function<void()> done) override {
        if (done) done();
    }
    void startMonitoring() override {}
    void stopMonitoring() override {}
    bool isTrustedNetwork() const override { return trusted_; }
    std::optional<QString> currentSSID() const override { return ssid_; }
    bool isOnWiFi() const override { return onWifi_; }
    bool isEnterprise() const override { return enterprise_; }
    std::optional<QString> currentBSSID() const override { return bssid_; }
    void setBSSID(const QString& bssid) { bssid_ = bssid; }
    void scanForNearbyNetworks(std::function<void(std::vector<NearbyNetwork>)> done) override {
        done({{QStringLiteral("Office"), -48, true, true},
              {QStringLiteral("Cafe Nord"), -58, true, false},
              {QStringLiteral("Library Guest"), -70, false, false},
              {QStringLiteral("Home"), -40, true, false}});
    }

private:
    std::optional<QString> ssid_;
    std::optional<QString> bssid_;
    bool onWifi_, trusted_, enterprise_;
    LocationAuthStatus location_;
};

// Parental answers: on or off, locked or not; a lock request is answered
// unless `holdLock`, a load unless `holdLoad`.
ParentalDaemon previewDaemon(bool enabled, bool locked, bool holdLoad = false, bool holdLock = false) {
    ParentalDaemon d;
    d.isParentalControlEnabled = [enabled, holdLoad](ParentalDaemon::FlagDone done) {
        if (!holdLoad) done(enabled);
    };
    d.getParentalLockState = [locked](ParentalDaemon::FlagDone done) { done(locked); };
    d.setParentalLockState = [holdLock](bool, ParentalDaemon::AckDone done) {
        if (!holdLock) done(std::monostate{});
    };
    d.validatePin = [](const QString&, ParentalDaemon::FlagDone done) { done(false); };
    d.enableParentalControl = [](const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    d.disableParentalControl = [](const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    d.changePin = [](const QString&, const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    return d;
}

// The two trusted networks; under parental control `Home` counts on one
// access point (not the one this computer is on) and `Cafe` on none yet.
TrustedNetworkCalls previewTrustedCalls(bool parental = false) {
    TrustedNetworkCalls calls;
    calls.getTrustedNetworks = [parental](auto done) {
        if (parental) {
            done(std::vector<TrustedNetworkInfo>{
                {QStringLiteral("Home"), std::nullopt, true, {QStringLiteral("a4:2b:b0:11:22:33")}},
                {QStringLiteral("Cafe Nord"), std::nullopt, true, {}},
                {QStringLiteral("Office"), QStringLiteral("a4:2b:b0:44:55:66"), false, {}}});
            return;
        }
        done(std::vector<TrustedNetworkInfo>{{QStringLiteral("Home"), std::nullopt, true},
                                             {QStringLiteral("Office"), QStringLiteral("a4:2b:b0:11:22:33"), false}});
    };
    calls.addTrustedNetwork = [](const QString&, std::optional<QString>, auto done) { done(std::monostate{}); };
    calls.removeTrustedNetwork = [](const QString&, auto done) { done(std::monostate{}); };
    calls.setTrustedNetworkEnabled = [](const QString&, bool, auto done) { done(std::monostate{}); };
    return calls;
}

}  // namespace

struct PagePreviews::Fakes {
    QTemporaryDir stateDir;
    QTemporaryDir supportDir;
    platform::Logger logger{"quenmark.tolvanemac", "Previews", {}};
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Preferences> settingsPreferences;
    std::unique_ptr<Preferences> languagePreferences;
    std::unique_ptr<Localizer> localizer;
    // The models' own texts in the language drawn.
    std::unique_ptr<Localizer> texts;
    TimerScheduler scheduler;
    std::deque<std::unique_ptr<QObject>> objects;

    template <typename T, typename... Args>
    T* make(Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }
    // The manager asks its daemon at once; the preview daemon answers at once.
    DaemonParentalLockManager* manager(bool enabled, bool locked, bool holdLoad = false, bool holdLock = false) {
        return make<DaemonParentalLockManager>(previewDaemon(enabled, locked, holdLoad, holdLock), *preferences, logger);
    }
};

PagePreviews& PagePreviews::shared() {
    static PagePreviews previews;
    return previews;
}

PagePreviews::~PagePreviews() = default;

PagePreviews::PagePreviews() : fakes_(std::make_unique<Fakes>()) {
    Fakes& f = *fakes_;
    f.preferences = std::make_unique<Preferences>(f.stateDir.path(), f.logger);

    DaemonParentalLockManager* unlocked = f.manager(false, false);
    struct NetworkCase {
        const char* name;
        std::optional<QString> ssid;
        bool onWifi, trusted, enterprise;
    };
    for (const NetworkCase& c : {NetworkCase{"trusted-networks-trusted", QStringLiteral("Home"), true, true, false},
                                 NetworkCase{"trusted-networks-untrusted", QStringLiteral("Campus"), true, false, true},
                                 NetworkCase{"trusted-networks-no-wifi", std::nullopt, false, false, false}}) {
        auto* wifi = f.make<PreviewWiFiDetector>(c.ssid, c.onWifi, c.trusted, c.enterprise);
        auto* model = f.make<TrustedNetworksModel>(previewTrustedCalls(), *wifi, *unlocked, f.scheduler);
        previews_.append({{QString::fromLatin1(c.name), pageUrl("TrustedNetworksPage.qml"), QSize(640, 900)},
                          {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)},
                           {QStringLiteral("wifi"), QVariant::fromValue<QObject*>(wifi)}}});
    }

    // Under parental control: a network to confirm on the access point this
    // computer is on, and one not trusted until confirmed.
    auto* confirmWifi = f.make<PreviewWiFiDetector>(QStringLiteral("Home"), true, true, false);
    confirmWifi->setBSSID(QStringLiteral("a4:2b:b0:99:88:77"));
    previews_.append({{QStringLiteral("trusted-networks-to-confirm"), pageUrl("TrustedNetworksPage.qml"), QSize(640, 900)},
                      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(f.make<TrustedNetworksModel>(
                                                     previewTrustedCalls(true), *confirmWifi, *f.manager(true, false),
                                                     f.scheduler))},
                       {QStringLiteral("wifi"), QVariant::fromValue<QObject*>(confirmWifi)}}});

    // The location banner shows only when a test setting withholds access.
    auto* noLocation = f.make<PreviewWiFiDetector>(std::nullopt, true, false, false,
                                                    LocationAuthStatus::notDetermined);
    previews_.append({{QStringLiteral("trusted-networks-location-request"), pageUrl("TrustedNetworksPage.qml"),
                       QSize(640, 900)},
                      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(f.make<TrustedNetworksModel>(
                                                     previewTrustedCalls(), *noLocation, *unlocked, f.scheduler))},
                       {QStringLiteral("wifi"), QVariant::fromValue<QObject*>(noLocation)},
                       {QStringLiteral("canOpenSettings"), true}}});

    DaemonParentalLockManager* locked = f.manager(true, true);
    f.texts = std::make_unique<Localizer>(QString::fromLatin1(Localizer::defaultDirectory), f.logger);
    if (const QString language = AccountPagePreviews::language(); !language.isEmpty()) {
        f.texts->setLanguage(language);
    }
    ExceptionsModel::Calls exceptionCalls;
    exceptionCalls.getExceptionPreferences = [](auto done) { done(ExceptionPreferences{}); };
    exceptionCalls.setExceptionBundle = [](const QString&, bool, bool, auto done) { done(std::monostate{}); };
    auto* exceptions = f.make<ExceptionsModel>(std::filesystem::path(f.supportDir.path().toStdString()),
                                               exceptionCalls, *locked, f.texts.get());
    previews_.append({{QStringLiteral("exceptions-locked"), pageUrl("ExceptionsPage.qml"), QSize(640, 760)},
                      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(exceptions)}}});

    // A desktop with user account settings: "Learn More" shows.
    auto* userSettings = f.make<UserAccountSettings>(f.logger);
    userSettings->setCommand(UserAccountSettings::Command{QStringLiteral("/usr/bin/gnome-control-center"),
                                                          {QStringLiteral("users")}});
    struct ParentalCase {
        const char* name;
        bool enabled, locked, holdLoad;
    };
    for (const ParentalCase& c : {ParentalCase{"parental-control-loading", false, false, true},
                                  ParentalCase{"parental-control-off", false, false, false},
                                  ParentalCase{"parental-control-locked", true, true, false},
                                  ParentalCase{"parental-control-unlocked", true, false, false}}) {
        auto* actions = f.make<ParentalLockActions>(*f.manager(c.enabled, c.locked, c.holdLoad), userSettings);
        previews_.append({{QString::fromLatin1(c.name), pageUrl("ParentalControlPage.qml"), QSize(640, 820)},
                          {{QStringLiteral("actions"), QVariant::fromValue<QObject*>(actions)}}});
    }

    previews_.append(
        Preview{{QStringLiteral("network-settings"), previewUrl("NetworkSettingsPreview.qml"), QSize(480, 500)},
                QVariantMap()});
    previews_.append(
        Preview{{QStringLiteral("exceptions-note"), previewUrl("ExceptionsNotePreview.qml"), QSize(560, 320)},
                QVariantMap()});

    // The settings page: healthy, needing attention (locked, a failed
    // switch, a language change) and with each sub-page open.
    f.settingsPreferences = std::make_unique<Preferences>(f.stateDir.path() + QStringLiteral("/settings"), f.logger);
    // The installed product after its set-up: a component not installed is a failure.
    f.settingsPreferences->setBool(QString::fromUtf16(PreferenceKeys::hasCompletedSetup), true);
    auto* settingsNavigation = f.make<SettingsNavigation>();
    auto* homeWifi = f.make<PreviewWiFiDetector>(QStringLiteral("Home"), true, true, false);
    auto* trustedForSettings = f.make<TrustedNetworksModel>(previewTrustedCalls(), *homeWifi, *unlocked, f.scheduler);
    auto settingsModel = [&](ParentalLockManager& lock, bool failing, LanguageManager* languages = nullptr) {
        SettingsScreenModel::Services services{*f.settingsPreferences, f.scheduler};
        services.lock = &lock;
        services.languages = languages;
        services.navigation = settingsNavigation;
        services.trustedNetworksModel = trustedForSettings;
        services.exceptionsModel = exceptions;
        // The model's own texts (a component's reason) in the language drawn, as the application gives them.
        services.localizer = f.texts.get();
        services.countTrustedNetworks = [](std::function<void(std::optional<TrustedNetworkSummary>)> done) {
            done(TrustedNetworkSummary{2, 2, 0});
        };
        services.registerDeveloperTap = [] { return true; };
        services.setLaunchAtLogin = [failing](bool, FailureReason& error) {
            if (!failing) return true;
            error = FailureReason::file(EACCES, false,
                                        QStringLiteral("/home/user/.config/autostart: Permission denied"));
            return false;
        };
        return f.make<SettingsScreenModel>(services, f.logger);
    };
    SettingsScreenModel::Components healthy;
    healthy.extension = ExtensionStatus::Kind::running;
    healthy.proxy = ProxyStatus::Kind::active;
    healthy.contentFilterActivatedAndEnabled = true;
    healthy.contentFilterConnected = true;
    // One version everywhere: the application's own, as an installed product reports it.
    const AppVersion version = AppVersion::current();
    healthy.extensionVersion = version.appVersion();
    healthy.extensionBuild = version.buildNumber();
    healthy.contentFilterVersion = version.appVersion();
    healthy.contentFilterBuild = version.buildNumber();
    healthy.daemon = ComponentStatus::running;
    healthy.daemonVersion = version.appVersion();
    shared::InstalledBlocklistInfo installed;
    installed.formatVersion = 4;
    installed.version = "2026.12.13";
    installed.fileSize = 14'200'000;
    installed.fileDate = std::chrono::sys_days(std::chrono::year(2026) / 12 / 13) + std::chrono::hours(9) +
                         std::chrono::minutes(12);
    installed.published = installed.fileDate;
    healthy.blocklistInfo = installed;
    // The idle updater's line, in the language drawn (the model would localise it).
    healthy.blocklistActivityText = QCoreApplication::translate("Ferrow", "Installed");
    auto* settingsHealthy = settingsModel(*unlocked, false);
    settingsHealthy->setComponents(healthy);
    previews_.append({{QStringLiteral("settings"), pageUrl("SettingsScreen.qml"), QSize(640, 1220)},
                      {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(settingsHealthy)}}});

    SettingsScreenModel::Components attention = healthy;
    attention.extension = ExtensionStatus::Kind::installed;
    attention.contentFilterActivatedAndEnabled = false;
    attention.contentFilter = ExtensionStatus::Kind::notInstalled;
    attention.contentFilterVersion.reset();
    attention.daemon = ComponentStatus::notInstalled;
    attention.daemonVersion.reset();
    attention.blocklistInfo.reset();
    attention.blocklistActivity = QStringLiteral("failed");
    attention.blocklistActivityText = QCoreApplication::translate("Ferrow", "Error");
    attention.blocklistFailure = BlocklistUpdateActivity::failed(
        QStringLiteral("network"), QStringLiteral("Could not resolve host: lists.ferrow.example")).failure();
    // Its own language choice, in preferences of its own.
    f.languagePreferences = std::make_unique<Preferences>(f.stateDir.path() + QStringLiteral("/language"), f.logger);
    auto* languages = f.make<LanguageManager>(*f.languagePreferences, QStringList{QStringLiteral("en-US")});
    auto* settingsAttention = settingsModel(*locked, true, languages);
    settingsAttention->setComponents(attention);
    settingsAttention->setLaunchAtLogin(true);
    languages->setSelectedLanguage(AppLanguage::de);
    // A desktop without a notification server: the page says the switches show nothing.
    auto* noServer = f.make<NullNotificationSink>();
    f.localizer = std::make_unique<Localizer>(QStringLiteral(":/none"), f.logger);
    auto* notifications = f.make<NotificationManager>(*f.settingsPreferences, *noServer, *f.localizer, f.logger);
    previews_.append({{QStringLiteral("settings-attention"), pageUrl("SettingsScreen.qml"), QSize(640, 1220)},
                      {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(settingsAttention)},
                       {QStringLiteral("notifications"), QVariant::fromValue<QObject*>(notifications)}}});

    // The DNS proxy's process stopped with protection on: "Error", and why.
    SettingsScreenModel::Components stopped = healthy;
    stopped.extension = ExtensionStatus::notRunning();
    auto* settingsStopped = settingsModel(*unlocked, false);
    settingsStopped->setComponents(stopped);
    previews_.append({{QStringLiteral("settings-proxy-stopped"), pageUrl("SettingsScreen.qml"), QSize(640, 1220)},
                      {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(settingsStopped)}}});

    // The DNS proxy's unit file gone (its process may still run): "Not Installed", once on its row.
    SettingsScreenModel::Components notInstalled = healthy;
    notInstalled.extension = ExtensionStatus::Kind::notInstalled;
    notInstalled.extensionVersion.reset();
    notInstalled.extensionBuild.reset();
    auto* settingsNotInstalled = settingsModel(*unlocked, false);
    settingsNotInstalled->setComponents(notInstalled);
    previews_.append({{QStringLiteral("settings-proxy-not-installed"), pageUrl("SettingsScreen.qml"), QSize(640, 1220)},
                      {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(settingsNotInstalled)}}});

    // The DNS proxy started again and not answering yet: "Starting", with its ring.
    SettingsScreenModel::Components starting = healthy;
    starting.extension = ExtensionStatus::starting();
    auto* settingsStarting = settingsModel(*unlocked, false);
    settingsStarting->setComponents(starting);
    previews_.append({{QStringLiteral("settings-proxy-starting"), pageUrl("SettingsScreen.qml"), QSize(640, 1220)},
                      {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(settingsStarting)}}});

    // The seventh tap on the App line: the "Developer mode enabled!" toast.
    auto* settingsToast = settingsModel(*unlocked, false);
    settingsToast->setComponents(healthy);
    previews_.append({{QStringLiteral("settings-developer-toast"), pageUrl("SettingsScreen.qml"), QSize(640, 1220), {},
                       [settingsToast] { settingsToast->handleAppVersionTap(); }},
                      {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(settingsToast)}}});

    // The first moments after launch: the extensions' first check still runs.
    SettingsScreenModel::Components checking = healthy;
    checking.extension = ExtensionStatus();
    checking.extensionChecked = false;
    checking.contentFilterActivatedAndEnabled = false;
    checking.contentFilterConnected = false;
    checking.contentFilter = ExtensionStatus();
    checking.extensionVersion.reset();
    checking.extensionBuild.reset();
    checking.contentFilterVersion.reset();
    checking.contentFilterBuild.reset();
    auto* settingsChecking = settingsModel(*unlocked, false);
    settingsChecking->setComponents(checking);
    previews_.append({{QStringLiteral("settings-checking"), pageUrl("SettingsScreen.qml"), QSize(640, 1220)},
                      {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(settingsChecking)}}});

    for (const char* sub : {"trustedNetworks", "exceptions"}) {
        auto* open = settingsModel(*unlocked, false);
        // Opened again before each drawing: a page taken down leaves its model at the root.
        auto prepare = [open, sub] {
            open->navigation().popToRoot();
            open->openSubPage(QString::fromLatin1(sub));
        };
        prepare();
        const QString name = QStringLiteral("settings-") +
                             (QLatin1String(sub) == QLatin1String("exceptions") ? QStringLiteral("exceptions")
                                                                               : QStringLiteral("trusted-networks"));
        previews_.append({{name, pageUrl("SettingsScreen.qml"), QSize(640, 900), {}, prepare},
                          {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(open)},
                           {QStringLiteral("wifi"), QVariant::fromValue<QObject*>(homeWifi)}}});
    }

    auto* pad = f.make<UnlockPadModel>(*locked, f.scheduler);
    pad->setPin(QStringLiteral("12"));
    previews_.append({{QStringLiteral("unlock-slide-over"), pageUrl("UnlockSlideOver.qml"), QSize(640, 620)},
                      {{QStringLiteral("pad"), QVariant::fromValue<QObject*>(pad)}}});

    auto* setup = f.make<PinSetupModel>(previewDaemon(false, false), *unlocked);
    setup->setPin(QStringLiteral("2468"));
    setup->setConfirmPin(QStringLiteral("246"));
    previews_.append({{QStringLiteral("pin-setup"), pageUrl("PinSetupPage.qml"), QSize(640, 780)},
                      {{QStringLiteral("form"), QVariant::fromValue<QObject*>(setup)}}});

    auto* change = f.make<PinChangeModel>(previewDaemon(true, false), f.scheduler);
    change->setCurrentPin(QStringLiteral("2468"));
    change->setNewPin(QStringLiteral("2468"));
    change->setConfirmPin(QStringLiteral("24"));
    previews_.append({{QStringLiteral("pin-change"), pageUrl("PinChangePage.qml"), QSize(640, 800)},
                      {{QStringLiteral("form"), QVariant::fromValue<QObject*>(change)}}});

    auto* removal = f.make<PinRemovalModel>(previewDaemon(true, true), *locked);
    removal->setPin(QStringLiteral("13"));
    previews_.append({{QStringLiteral("pin-removal"), pageUrl("PinRemovalPage.qml"), QSize(640, 620)},
                      {{QStringLiteral("form"), QVariant::fromValue<QObject*>(removal)}}});

    auto* off = f.make<ParentalLockActions>(*unlocked);
    auto* lockedActions = f.make<ParentalLockActions>(*locked);
    auto* unlockedActions = f.make<ParentalLockActions>(*f.manager(true, false));
    auto* locking = f.make<ParentalLockActions>(*f.manager(true, false, false, true));
    locking->lockSettings();
    previews_.append({{QStringLiteral("parental-lock-controls"), previewUrl("ParentalLockControlsPreview.qml"),
                       QSize(420, 260)},
                      {{QStringLiteral("lockOff"), QVariant::fromValue<QObject*>(off)},
                       {QStringLiteral("lockLocked"), QVariant::fromValue<QObject*>(lockedActions)},
                       {QStringLiteral("lockUnlocked"), QVariant::fromValue<QObject*>(unlockedActions)},
                       {QStringLiteral("lockLocking"), QVariant::fromValue<QObject*>(locking)}}});
}

}  // namespace ferrow::app
