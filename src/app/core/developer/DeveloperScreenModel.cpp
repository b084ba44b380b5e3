/*
 * Holds the state behind the developer page and turns user input into service calls. A choose call
 * first passes the lock and value checks; the logging and format pickers then change at once, a
 * writing flag blocks a second write, and the daemon's answer either keeps the value or restores
 * the previous one. Services held as pointers may be null, and reads then fall back to a
 * substitute. Signals of the version model and the update service are passed on as statusChanged.
 * While the format section is shown and the configured and loaded formats differ, a task
 * rescheduled after each tick rereads both.
 */
#include "app/core/developer/DeveloperScreenModel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <array>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/developer/DeveloperModeManager.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistVersionModel.h"
#include "app/core/protection/DaemonBlocklistUpdateService.h"
#include "app/core/protection/InstalledBlocklistSummary.h"
#include "app/core/shell/AppDelegate.h"
#include "shared/InstalledBlocklistInfo.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

namespace {

struct IconName {
    MenuBarIconState state;
    const char* raw;
};
// Maps states to the names that chooseIconOverride accepts and iconOverrideName returns. "auto"
// has no entry because it stands for an empty override; a new state needs a row here to become
// selectable.
constexpr std::array<IconName, 6> iconNames = {{{MenuBarIconState::normal, "normal"},
                                                {MenuBarIconState::attention, "attention"},
                                                {MenuBarIconState::paused, "paused"},
                                                {MenuBarIconState::preparing, "preparing"},
                                                {MenuBarIconState::checking, "checking"},
                                                {MenuBarIconState::failed, "failed"}}};

// A text of the page in the in-app language.
QString localized(const char* english) { return QCoreApplication::translate("Ferrow", english); }

QString dateText(const std::optional<QDateTime>& date) {
    if (!date) return localized("Never");
    return QLocale().toString(date->toLocalTime(), QLocale::ShortFormat);
}

QString summary(int64_t format, const std::filesystem::path& dir) {
    return InstalledBlocklistSummary::text(shared::InstalledBlocklistInfo::read(format, dir));
}

}  // namespace

DeveloperScreenModel::DeveloperScreenModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    const shared::SharedConfig::Config config = services_.config.readConfig();
    loggingLevel_ = static_cast<int>(config.loggingLevel);
    formatVersion_ = static_cast<int>(config.blocklistFormatVersion);
    // The delegate can be missing at this point; then the override stays empty until
    // iconSectionShown asks again.
    if (AppDelegate* delegate = services_.delegate ? services_.delegate() : nullptr) {
        iconOverride_ = delegate->menuBarIconOverride();
    }
    followDelegate();
    if (ParentalLockManager* lock = services_.lock) {
        lockActive_ = lock->isLockActive();
        connect(lock, &ParentalLockManager::isEnabledChanged, this, &DeveloperScreenModel::lockChanged);
        connect(lock, &ParentalLockManager::isLockedChanged, this, &DeveloperScreenModel::lockChanged);
    }
    if (BlocklistVersionModel* versions = services_.versions) {
        for (auto signal : {&BlocklistVersionModel::configuredVersionChanged,
                            &BlocklistVersionModel::loadedVersionChanged, &BlocklistVersionModel::manifestChanged}) {
            connect(versions, signal, this, &DeveloperScreenModel::statusChanged);
        }
    }
    if (DaemonBlocklistUpdateService* updates = services_.updates) {
        connect(updates, &DaemonBlocklistUpdateService::stateChanged, this, &DeveloperScreenModel::statusChanged);
        connect(updates, &BlocklistUpdateService::downloadStatusChanged, this, &DeveloperScreenModel::statusChanged);
        // A newly installed artifact: reread both formats once more.
        connect(updates, &BlocklistUpdateService::lastUpdateTimeChanged, this, [this] {
            if (!formatShown_) return;
            if (services_.versions) services_.versions->refresh();
            refreshBlocklistFileStatus();
        });
    }
}

DeveloperScreenModel::~DeveloperScreenModel() {
    *alive_ = false;
    pollTask_.cancel();
}

QString DeveloperScreenModel::iconStateLabel(MenuBarIconState state) {
    switch (state) {
        case MenuBarIconState::normal: return localized("Normal");
        case MenuBarIconState::attention: return localized("Attention");
        case MenuBarIconState::paused: return localized("Paused");
        case MenuBarIconState::preparing: return localized("Preparing");
        case MenuBarIconState::checking: return localized("Checking");
        case MenuBarIconState::failed: return localized("Failed");
    }
    return localized("Unknown");
}

// With 4 configured and nothing loaded, shown is 3 and the text is "V3 (fallback)". With 3
// configured and 4 loaded it is plain "V4", because only a loaded 3 under a configured 4 counts as
// a fallback.
QString DeveloperScreenModel::loadedVersionText(int64_t configured, std::optional<int64_t> loaded) {
    const int64_t shown = loaded.value_or(3);
    if (configured == 4 && shown == 3) return localized("V3 (fallback)");
    return shown == 4 ? QStringLiteral("V4") : QStringLiteral("V3");
}

bool DeveloperScreenModel::writesAllowed() const { return !lockActive_; }

// Both lock signals lead here, so only a real change of isLockActive goes on. Releasing the lock
// does not bring a cleared override back.
void DeveloperScreenModel::lockChanged() {
    const bool active = services_.lock && services_.lock->isLockActive();
    if (active == lockActive_) return;
    lockActive_ = active;
    emit writesAllowedChanged();
    // The engaged lock takes back the icon override (the developer mode manager clears the delegate's).
    if (active && iconOverride_) {
        iconOverride_.reset();
        refreshAutoLabel();
        emit iconChanged();
    }
}

// Without a manager the default applies: 21600 seconds, which is 6 hours.
qint64 DeveloperScreenModel::blocklistUpdateInterval() const {
    return services_.developerMode ? services_.developerMode->blocklistUpdateInterval()
                                   : DeveloperModeManager::defaultBlocklistUpdateInterval;
}

// Appearance.

void DeveloperScreenModel::appear() {
    // Shown as stored; nothing is written back.
    const shared::SharedConfig::Config config = services_.config.reload();
    // A value whose write is in flight is left alone, here and for the format below. With format 3
    // stored and 4 just chosen, taking the stored 3 would flip the picker back before the daemon
    // has answered.
    if (loggingLevel_ != static_cast<int>(config.loggingLevel) && !writingLogging_) {
        loggingLevel_ = static_cast<int>(config.loggingLevel);
        emit loggingChanged();
    }
    if (formatVersion_ != static_cast<int>(config.blocklistFormatVersion) && !writingFormat_) {
        formatVersion_ = static_cast<int>(config.blocklistFormatVersion);
        emit formatChanged();
    }
    if (services_.versions) services_.versions->refresh();
    refreshBlocklistFileStatus();
    emit intervalChanged();
}

// Reads both formats, whatever the configured one, since each has its own status text. The update
// service's info is refreshed before the signal because activeStatusText is taken from it.
void DeveloperScreenModel::refreshBlocklistFileStatus() {
    v3Status_ = summary(3, services_.supportDir);
    v4Status_ = summary(4, services_.supportDir);
    if (services_.updates) services_.updates->refreshInstalledInfo();
    emit statusChanged();
}

// Interval.

bool DeveloperScreenModel::chooseInterval(qint64 seconds) {
    if (!writesAllowed() || !services_.developerMode || seconds <= 0) return false;
    // The current value is refused as well, so a picker that merely reports what it was set to
    // causes no write.
    if (seconds == blocklistUpdateInterval()) return false;
    services_.developerMode->setBlocklistUpdateInterval(seconds);
    emit intervalChanged();
    return true;
}

// Logging level.

bool DeveloperScreenModel::chooseLoggingLevel(int level) {
    // A second choice is refused until the first is answered. Together with the check in appear
    // this keeps loggingLevel_ unchanged meanwhile, so previous is still the right value to
    // restore.
    if (!writesAllowed() || writingLogging_ || level == loggingLevel_) return false;
    auto parsed = shared::loggingLevelFromRawValue(level);
    if (!parsed) return false;
    const int previous = loggingLevel_;
    loggingLevel_ = level;
    writingLogging_ = true;
    emit loggingChanged();
    // The answer may come after this model is destroyed. alive_ is the only strong owner, so the
    // weak pointer has expired by then and the callback returns before touching any member.
    std::weak_ptr<bool> alive = alive_;
    services_.daemon.setLoggingLevel(*parsed, [this, alive, previous](DaemonAck result) {
        if (alive.expired()) return;
        writingLogging_ = false;
        if (!result.ok()) {
            loggingLevel_ = previous;
            loggingErrorMessage_ = result.error().errorDescription();
            showingLoggingError_ = true;
        }
        emit loggingChanged();
    });
    return true;
}

void DeveloperScreenModel::dismissLoggingError() {
    if (!showingLoggingError_) return;
    showingLoggingError_ = false;
    emit loggingChanged();
}

// Format.

bool DeveloperScreenModel::chooseFormatVersion(int version) {
    if (!writesAllowed() || writingFormat_ || version == formatVersion_) return false;
    if (version != 3 && version != 4) return false;
    const int previous = formatVersion_;
    formatVersion_ = version;
    writingFormat_ = true;
    emit formatChanged();
    std::weak_ptr<bool> alive = alive_;
    services_.daemon.setBlocklistFormatVersion(version, [this, alive, previous](DaemonAck result) {
        if (alive.expired()) return;
        if (result.ok()) {
            formatErrorMessage_.clear();
            services_.config.reload();
            if (services_.versions) services_.versions->refresh();
            refreshBlocklistFileStatus();
            // An accepted setting does not yet mean that the format is loaded, so the poll follows
            // the loaded version if the section is in view.
            if (formatShown_) startLoadedVersionPoll();
        } else {
            // With 3 shown and 4 chosen, a refusal puts 3 back. The message stays in
            // formatErrorMessage_ until a later write succeeds.
            formatVersion_ = previous;
            formatErrorMessage_ = result.error().errorDescription();
        }
        writingFormat_ = false;
        emit formatChanged();
    });
    return true;
}

void DeveloperScreenModel::formatSectionShown() {
    formatShown_ = true;
    startLoadedVersionPoll();
}

void DeveloperScreenModel::formatSectionHidden() {
    formatShown_ = false;
    stopLoadedVersionPoll();
}

// Schedules one tick, unless one is already waiting or the versions agree. Ticks form a chain
// because pollTick calls this again, and the chain ends by itself once the loaded version has
// caught up.
void DeveloperScreenModel::startLoadedVersionPoll() {
    if (pollTask_.isPending() || !versionsDiffer()) return;
    std::weak_ptr<bool> alive = alive_;
    pollTask_ = services_.scheduler.schedule(pollInterval, [this, alive] {
        if (!alive.expired()) pollTick();
    });
    emit formatChanged();
}

// Rereads before deciding on the next wait, so that versionsDiffer judges fresh values. The
// closing signal updates isPolling even when no new wait was started.
void DeveloperScreenModel::pollTick() {
    services_.config.reload();
    if (services_.versions) services_.versions->refresh();
    refreshBlocklistFileStatus();
    if (formatShown_) startLoadedVersionPoll();
    emit formatChanged();
}

void DeveloperScreenModel::stopLoadedVersionPoll() {
    if (!pollTask_.isPending()) return;
    pollTask_.cancel();
    emit formatChanged();
}

// An unknown loaded version counts as 3: with 3 configured nothing differs and no poll starts,
// with 4 configured one does. Without a version model there is nothing to compare.
bool DeveloperScreenModel::versionsDiffer() const {
    if (!services_.versions) return false;
    return services_.versions->configuredVersion() != services_.versions->loadedVersion().value_or(3);
}

// The version model wins over formatVersion_, which can hold a choice that the daemon has not
// answered yet.
QString DeveloperScreenModel::configuredText() const {
    const int64_t configured = services_.versions ? services_.versions->configuredVersion() : formatVersion_;
    return configured == 4 ? QStringLiteral("V4") : QStringLiteral("V3");
}

QString DeveloperScreenModel::loadedVersionText() const {
    if (!services_.versions) return loadedVersionText(formatVersion_, std::nullopt);
    return loadedVersionText(services_.versions->configuredVersion(), services_.versions->loadedVersion());
}

bool DeveloperScreenModel::hasManifest() const { return services_.versions && services_.versions->hasManifest(); }

// hasManifest comes first because the line dereferences both the model and the manifest; without
// either the text is empty.
QString DeveloperScreenModel::manifestBuild() const {
    return hasManifest() ? QString::fromStdString(services_.versions->manifest()->buildId) : QString();
}

QString DeveloperScreenModel::manifestPublished() const {
    return hasManifest() ? QString::fromStdString(services_.versions->manifest()->published) : QString();
}

QString DeveloperScreenModel::activeStatusText() const {
    if (services_.updates && services_.updates->installedInfo()) {
        return InstalledBlocklistSummary::text(*services_.updates->installedInfo());
    }
    return localized("Not downloaded yet");
}

// Update status.

bool DeveloperScreenModel::updateBusy() const {
    if (!services_.updates) return false;
    const auto kind = services_.updates->updateActivity().kind();
    return kind != BlocklistUpdateActivity::Kind::idle && kind != BlocklistUpdateActivity::Kind::failed;
}

QString DeveloperScreenModel::updateStateText() const {
    return services_.updates ? services_.updates->updateActivity().displayText() : localized("Running");
}

// Every kind that updateBusy counts as busy gets "attention". Without a service the tone is
// "good", to go with the substitute text "Running".
QString DeveloperScreenModel::updateStateTone() const {
    if (!services_.updates) return QStringLiteral("good");
    switch (services_.updates->updateActivity().kind()) {
        case BlocklistUpdateActivity::Kind::idle: return QStringLiteral("good");
        case BlocklistUpdateActivity::Kind::failed: return QStringLiteral("error");
        default: return QStringLiteral("attention");
    }
}

QString DeveloperScreenModel::currentVersionText() const {
    if (services_.updates && services_.updates->currentVersion()) return *services_.updates->currentVersion();
    return localized("Unknown");
}

QString DeveloperScreenModel::lastCheckText() const {
    return dateText(services_.updates ? services_.updates->lastCheckTime() : std::nullopt);
}

QString DeveloperScreenModel::lastUpdateText() const {
    return dateText(services_.updates ? services_.updates->lastUpdateTime() : std::nullopt);
}

QString DeveloperScreenModel::lastErrorText() const {
    return services_.updates ? services_.updates->lastError().value_or(QString()) : QString();
}

// Differs from forceUpdate only in the false passed to triggerUpdate. No callback is needed
// because the service's signals already reach the page as statusChanged.
bool DeveloperScreenModel::checkNow() {
    if (!writesAllowed() || updateBusy() || !services_.updates) return false;
    services_.updates->triggerUpdate(false, {});
    return true;
}

bool DeveloperScreenModel::forceUpdate() {
    if (!writesAllowed() || updateBusy() || !services_.updates) return false;
    services_.updates->triggerUpdate(true, {});
    return true;
}

// Like forceUpdate, but the files are reread when the update calls back, even if
// lastUpdateTimeChanged is not emitted or the format section is hidden.
bool DeveloperScreenModel::refreshBlocklistNow() {
    if (!writesAllowed() || updateBusy() || !services_.updates) return false;
    std::weak_ptr<bool> alive = alive_;
    services_.updates->triggerUpdate(true, [this, alive] {
        if (alive.expired()) return;
        if (services_.versions) services_.versions->refresh();
        refreshBlocklistFileStatus();
    });
    return true;
}

// Icon override.

QString DeveloperScreenModel::iconOverrideName() const {
    if (!iconOverride_) return QStringLiteral("auto");
    for (const IconName& name : iconNames) {
        if (name.state == *iconOverride_) return QString::fromLatin1(name.raw);
    }
    return QStringLiteral("auto");
}

bool DeveloperScreenModel::chooseIconOverride(const QString& name) {
    if (!writesAllowed()) return false;
    std::optional<MenuBarIconState> chosen;
    if (name != QStringLiteral("auto")) {
        const auto found = std::find_if(iconNames.begin(), iconNames.end(),
                                        [&](const IconName& n) { return name == QLatin1String(n.raw); });
        // An unknown name is refused before anything changes; it must not be taken for "auto",
        // which would clear the override.
        if (found == iconNames.end()) return false;
        chosen = found->state;
    }
    // Two empty optionals compare equal, so choosing "auto" without an override is refused as no
    // change.
    if (chosen == iconOverride_) return false;
    iconOverride_ = chosen;
    // Without a delegate the choice is kept here alone, and iconSectionShown replaces it with the
    // delegate's value once there is one.
    if (AppDelegate* delegate = services_.delegate ? services_.delegate() : nullptr) {
        delegate->setMenuBarIconOverride(chosen);
    }
    refreshAutoLabel();
    emit iconChanged();
    return true;
}

void DeveloperScreenModel::iconSectionShown() {
    // The override may have been cleared meanwhile (lock, leaving developer mode).
    if (AppDelegate* delegate = services_.delegate ? services_.delegate() : nullptr) {
        iconOverride_ = delegate->menuBarIconOverride();
    }
    followDelegate();
    refreshAutoLabel();
    emit iconChanged();
}

// May be called repeatedly: the same delegate is not connected twice. followed_ is a QPointer and
// becomes null when the delegate is destroyed, so a later one is followed even at the same
// address.
void DeveloperScreenModel::followDelegate() {
    AppDelegate* delegate = services_.delegate ? services_.delegate() : nullptr;
    if (!delegate || delegate == followed_) return;
    disconnect(followConnection_);
    followed_ = delegate;
    // The label changes with the tray's automatic state while the page stays open.
    followConnection_ = connect(delegate, &AppDelegate::automaticIconStateChanged, this, [this] {
        if (refreshAutoLabel()) emit iconChanged();
    });
}

// Compares translated texts, not states, so a changed language also counts as a change. Callers
// with other news for the page emit iconChanged whatever the answer.
bool DeveloperScreenModel::refreshAutoLabel() {
    AppDelegate* delegate = services_.delegate ? services_.delegate() : nullptr;
    const QString label = delegate ? iconStateLabel(delegate->automaticIconState()) : localized("Unknown");
    if (label == autoResolvedLabel_) return false;
    autoResolvedLabel_ = label;
    return true;
}

// Clears this model's copy of the override after switching the mode off, so the picker returns to
// "auto" without waiting for iconSectionShown.
void DeveloperScreenModel::leaveDeveloperMode() {
    if (services_.developerMode) services_.developerMode->setEnabled(false);
    iconOverride_.reset();
    refreshAutoLabel();
    emit iconChanged();
}

}  // namespace ferrow::app
