/*
 * Builds the shell, its window and popover surfaces, and the protection models over canned
 * answers, then lets a caller move them between states. The constructor wires everything in
 * dependency order: preferences and lock, shell, surfaces, then the config, the tiles, the switch
 * and the status bar. Later calls such as setLockState(), setExtension() and setNotice() push new
 * values into those same objects, so both surfaces see the change. A switch begun with
 * startSwitch() is held open until endSwitch() supplies the pending answers.
 */
#include "screens/previews/ShellPreview.h"

#include "app/core/account/AuthState.h"
#include "app/core/account/BackendConnectionState.h"
#include "app/core/account/ConnectionStateModel.h"
#include "app/core/account/UserAccount.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/HomeTilesModel.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "app/core/protection/ProtectionSwitch.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/core/system/ExtensionBackend.h"
#include "app/ui/protection/ProtectionModels.h"
#include "shared/BlocklistCategory.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

// Filtering on; a switch waits for its answer until answer(), and changes nothing.
class ShellPreview::FilteringOn : public BlocklistManager {
public:
    // Fixed at true, so neither enableFiltering() nor disableFiltering() alters it; both only
    // raise the in-flight flag.
    bool filteringEnabled() const override { return true; }
    void enableFiltering(std::optional<QString>, bool) override { setInFlight(true); }
    void disableFiltering(std::optional<QString>) override { setInFlight(true); }
    void reloadState() override {}
    bool isFilteringOperationInFlight() const override { return inFlight_; }
    void answer() { setInFlight(false); }
    void refuse(const QString& reason) { setSwitchRefusal(reason); }

private:
    void setInFlight(bool value) {
        // Signals real changes only: a second request while one is in flight, or an answer() with
        // nothing pending, emits nothing.
        if (inFlight_ == value) return;
        inFlight_ = value;
        emit isFilteringOperationInFlightChanged();
    }
    bool inFlight_ = false;
};

// Starts signed in, with filtering on, the extension running and the connection lost 3720 seconds,
// or 62 minutes, before construction. Many models receive references or plain pointers to members
// made earlier, so the order of creation matters.
ShellPreview::ShellPreview(const Localizer* localizer, LanguageManager* languages)
    : clock_(std::make_unique<ManualClock>()),
      preferences_(std::make_unique<Preferences>(dir_.path(), platform::Logger("quenmark.Tolvane2", "Preview"))) {
    // A daemon that reports the preview's lock state and accepts a lock.
    ParentalDaemon parental;
    // These callbacks read the members at the time of the call and answer at once, so changing
    // lockEnabled_ or locked_ is enough to change what the next query reports.
    parental.isParentalControlEnabled = [this](ParentalDaemon::FlagDone done) { done(lockEnabled_); };
    parental.getParentalLockState = [this](ParentalDaemon::FlagDone done) { done(locked_); };
    parental.setParentalLockState = [this](bool locked, ParentalDaemon::AckDone done) {
        locked_ = locked;
        done(std::monostate{});
    };
    // Refuses whatever PIN is entered, so the PIN check never succeeds in a preview.
    parental.validatePin = [](const QString&, ParentalDaemon::FlagDone done) { done(false); };
    lock_ = std::make_unique<DaemonParentalLockManager>(std::move(parental), *preferences_,
                                                        platform::Logger("quenmark.Tolvane2", "Preview"));
    // Carries plain pointers: lock_ and update_ stay owned by this object, and languages by the
    // caller.
    AppEnvironment environment;
    environment.languageManager = languages;
    environment.parentalLockManager = lock_.get();
    environment.appUpdateDelegate = &update_;
    shell_ = std::make_unique<ShellModel>(
        ShellModel::Inputs{environment, preferences_.get(), *clock_, localizer, {}, {}, {}});
    shell_->setExpertMode(true);
    shell_->setDeveloperMode(true);
    shell_->setFilteringEnabled(true);
    shell_->setExtensionStatus(ExtensionStatus::Kind::running);
    UserAccount account;
    account.email = QStringLiteral("jane.doe@example.com");
    account.emailVerified = true;
    shell_->setAuthState(AuthState::signedIn(account));
    // A lost connection and a completed tour: the indicator, the banner and the tips show.
    shell_->connection().setState(BackendConnectionState::offline(QDateTime::currentDateTimeUtc().addSecs(-3720)));
    // Stored before the surfaces are created, so they find the tour completed whenever they read
    // it.
    preferences_->setBool(QStringLiteral("onboarding.hasCompletedFeatureTour"), true);
    // Makes a separate Services for each surface, but both refer to the same preferences and
    // shell, which keeps window and popover in agreement.
    auto services = [this] {
        return SurfaceModel::Services{*preferences_, *shell_, nullptr,
                                      [] { return shared::BlocklistCategory::defaultCategories(); }};
    };
    window_ = std::make_unique<SurfaceModel>(FerrowViewContext::window, services());
    popover_ = std::make_unique<SurfaceModel>(FerrowViewContext::popover, services());
    window_->appear();
    popover_->appear();

    // The home tiles over a config.json with threats, ads and three social
    // networks on; changes are accepted and go nowhere.
    const platform::Logger logger("quenmark.Tolvane2", "Preview");
    const std::filesystem::path support = dir_.filePath(QStringLiteral("support")).toStdString();
    config_ = std::make_unique<shared::SharedConfig>(support, logger);
    shared::SharedConfig::Config record;
    record.configVersion = 2;
    record.blocklistFormatVersion = 3;
    record.filteringEnabled = true;
    record.enabledCategoryKeys = {"threatIntelligenceMini", "adsTrackersPro", "facebook", "tiktok", "twitter"};
    // Written before the version and tiles models are made, so the file is already there when they
    // are handed config_.
    config_->writeConfig(record);
    version_ = std::make_unique<InstalledBlocklistVersionModel>(*config_, support);
    CategoryApplyController::Services apply;
    // Acknowledges at once without touching config_, so the file keeps the five keys written
    // above.
    apply.setEnabledCategories = [](const QStringList&, CategoryApplyController::Ack done) {
        done(DaemonAck(std::monostate{}));
    };
    apply_ = std::make_unique<CategoryApplyController>(apply, nullptr, logger);
    blocklist_ = std::make_unique<FilteringOn>();
    homeTiles_ = std::make_unique<HomeTilesModel>(
        HomeTilesModel::Services{*config_, *preferences_, *apply_, version_.get(), nullptr, nullptr, localizer,
                                 blocklist_.get()},
        logger);
    // A switch whose change stays under way until endSwitch().
    switch_ = std::make_unique<ProtectionSwitch>(ProtectionSwitch::Services{
        *blocklist_, clock_.get(), [this](std::function<void()> done) { enableDone_ = std::move(done); }, {}});
    // With shell_ as the context object, the connection ends when the shell is destroyed, and the
    // lambda cannot run on a shell that is gone.
    QObject::connect(switch_.get(), &ProtectionSwitch::changed, shell_.get(),
                     [this] { shell_->setFilteringEnabled(switch_->filteringEnabled()); });
    homeTiles_->followSwitch(*switch_);
    ProtectionStatusBarModel::Sources bar;
    bar.blocklist = blocklist_.get();
    bar.localizer = localizer;
    bar.protectionSwitch = switch_.get();
    statusBar_ = std::make_unique<ProtectionStatusBarModel>(bar);
    // Matches the running status given to the shell above; the status bar has its own copy and has
    // to be told separately.
    statusBar_->setExtensionReady(true);
    protection_ = std::make_unique<ProtectionModels>(nullptr);
    protection_->homeTiles = homeTiles_.get();
    protection_->statusBar = statusBar_.get();
}

// The surfaces refer to the shell, and the shell to the preferences, clock and lock. Resetting
// them in this order takes down each user before what it uses, however the members are declared.
ShellPreview::~ShellPreview() {
    popover_.reset();
    window_.reset();
    shell_.reset();
}

// Anything other than window gets the popover.
SurfaceModel& ShellPreview::surface(FerrowViewContext::Value context) const {
    return context == FerrowViewContext::window ? *window_ : *popover_;
}

// The map holds plain object pointers that this preview still owns, so it must outlive whatever is
// drawn with them.
QVariantMap ShellPreview::properties(FerrowViewContext::Value context) const {
    return {{QStringLiteral("shell"), QVariant::fromValue<QObject*>(shell_.get())},
            {QStringLiteral("surface"), QVariant::fromValue<QObject*>(&surface(context))}};
}

void ShellPreview::setLockState(bool enabled, bool locked) {
    lockEnabled_ = enabled;
    locked_ = locked;
    // Has to come after both assignments, because loading asks the daemon callbacks, which answer
    // from these two flags.
    lock_->loadState();
}

// Moves the window only; the popover keeps its page.
void ShellPreview::select(const QString& page) { window_->setSelectedTab(page); }

void ShellPreview::setExtension(const QString& state) {
    // Before the set-up has completed: not installed, waiting for the
    // administrator during its activation, or the prompt dismissed.
    const bool setupCompleted = !state.startsWith(QLatin1String("setup"));
    // Shell, status bar and tiles each keep their own flag, so all three are set together or they
    // would show different stages.
    shell_->setSetupCompleted(setupCompleted);
    statusBar_->setSetupCompleted(setupCompleted);
    homeTiles_->setSetupCompleted(setupCompleted);
    // Only "checking" is unknown. A name matched by no branch below counts as known and becomes
    // notInstalled.
    const bool known = state != QLatin1String("checking");
    // A starting extension counts as ready too. "setupError", for example, gives set-up not
    // completed, known, not ready, and an error status with the refusal text.
    const bool ready = state == QLatin1String("running") || state == QLatin1String("starting");
    // Its process stopped, or frozen, with protection on; or its unit file
    // gone; or started again and not answering yet.
    const ExtensionStatus status =
        state == QLatin1String("running")                ? ExtensionStatus(ExtensionStatus::Kind::running)
        : state == QLatin1String("starting")             ? ExtensionStatus::starting()
        : state == QLatin1String("notRunning")           ? ExtensionStatus::notRunning()
        : state == QLatin1String("notAnswering")         ? ExtensionStatus::notAnswering()
        : state == QLatin1String("setupPendingApproval") ? ExtensionStatus(ExtensionStatus::Kind::pendingApproval)
        : state == QLatin1String("setupError") ? ExtensionStatus::error(QString::fromLatin1(ExtensionBackend::notApprovedText))
        : known                                ? ExtensionStatus(ExtensionStatus::Kind::notInstalled)
                                               : ExtensionStatus(ExtensionStatus::Kind::unknown);
    const bool failed = ProtectionState::isExtensionFailed(status.kind());
    // The shell takes only the kind, while the status bar and tiles take the whole status,
    // including an error's message.
    shell_->setExtensionStatus(status.kind());
    shell_->setExtensionChecked(known);
    statusBar_->setExtensionReady(ready);
    statusBar_->setExtensionKnown(known);
    statusBar_->setExtensionStatus(status);
    homeTiles_->setExtensionState(ready, known, failed, status);
}

// Each call sets both notices afresh: "update" offers an update with a verified address,
// "unverified" withdraws the update, and an empty string clears both. It also signs the account
// in, even after setSignedIn(false).
void ShellPreview::setNotice(const QString& notice) {
    update_.setAvailable(notice == QLatin1String("update"));
    UserAccount account;
    account.email = QStringLiteral("jane.doe@example.com");
    account.emailVerified = notice != QLatin1String("unverified");
    shell_->setAuthState(AuthState::signedIn(account));
}

void ShellPreview::setSignedIn(bool signedIn) {
    if (signedIn) {
        setNotice(QString());
    } else {
        shell_->setAuthState(AuthState::signedOut());
    }
    // The sign-in's move to the home page fades it in; the surfaces drawn
    // next show it at once, as after a choice of the user's.
    if (signedIn) {
        // Goes to another page first, so that choosing "basic" is a real change even when it was
        // already selected.
        window_->setSelectedTab(QStringLiteral("about"));
        window_->setSelectedTab(QStringLiteral("basic"));
    }
}

void ShellPreview::startSwitch(bool on) { switch_->start(on); }

void ShellPreview::setRefusal(const QString& reason) { blocklist_->refuse(reason); }

void ShellPreview::endSwitch() {
    blocklist_->answer();
    // Empties the member before calling, so the callback runs once and may itself lead to a new
    // one being stored. The check matters because calling an empty std::function throws.
    if (enableDone_) std::exchange(enableDone_, nullptr)();
    // The manual clock moves only when told to, so time-based steps of the switch get their second
    // here, after the answers are in.
    clock_->advance(std::chrono::seconds(1));
}

}  // namespace ferrow::app
