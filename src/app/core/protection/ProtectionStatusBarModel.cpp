/*
 * Turns the state of filtering, extension, network, download and account into the texts, colours
 * and button of a protection status bar. Data arrives in two ways: the sources are asked each time
 * a getter runs, while extension, set-up and backend values are copied into fields by the setters,
 * which bindAppState() and bindAccount() keep fed. Either way changed() tells observers to read
 * again, and refusalChanged() does so for the refusal. Most getters rest on protectionState() and
 * isTrustedPause(), and press() uses the same offersSetup() and offersRepair() tests that label
 * the button.
 */
#include "app/core/protection/ProtectionStatusBarModel.h"

#include <chrono>
#include <cmath>

#include <QLocale>
#include <QPointer>

#include "app/core/account/AccountService.h"
#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/protection/SwitchRefusalText.h"
#include "app/core/shell/AppState.h"

namespace ferrow::app {

namespace {
const QString separator = QStringLiteral(" \u2022 ");
}

ProtectionStatusBarModel::ProtectionStatusBarModel(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
    // Every source may be null: it is then not connected here, and the getters fall back to a
    // default.
    if (sources_.blocklist) {
        connect(sources_.blocklist, &BlocklistManager::filteringEnabledChanged, this, &ProtectionStatusBarModel::changed);
        connect(sources_.blocklist, &BlocklistManager::switchRefusalChanged, this, [this] {
            // Cancelled on every change, so that a second refusal is shown for its full time and
            // is not cut short by the timer of the first.
            refusalExpiry_.cancel();
            if (sources_.scheduler && !sources_.blocklist->switchRefusal().isEmpty()) {
                // The task may run after the manager is gone; the QPointer is null by then. The
                // task does not capture the model either.
                QPointer<BlocklistManager> blocklist(sources_.blocklist);
                refusalExpiry_ = sources_.scheduler->schedule(refusalShownFor, [blocklist] {
                    if (blocklist) blocklist->clearSwitchRefusal();
                });
            }
            emit refusalChanged();
        });
    }
    if (sources_.protectionSwitch) {
        connect(sources_.protectionSwitch, &ProtectionSwitch::changed, this, &ProtectionStatusBarModel::changed);
    }
    if (sources_.lock) {
        connect(sources_.lock, &ParentalLockManager::isEnabledChanged, this, &ProtectionStatusBarModel::changed);
        connect(sources_.lock, &ParentalLockManager::isLockedChanged, this, &ProtectionStatusBarModel::changed);
    }
    if (sources_.wifi) {
        connect(sources_.wifi, &WiFiDetector::networkChanged, this, &ProtectionStatusBarModel::changed);
        connect(sources_.wifi, &WiFiDetector::extensionsDisabledForTrustChanged, this, &ProtectionStatusBarModel::changed);
    }
    if (sources_.updates) {
        connect(sources_.updates, &BlocklistUpdateService::downloadStatusChanged, this, &ProtectionStatusBarModel::changed);
    }
    // Every text is looked up as it is read: a new language is a change.
    if (sources_.localizer) {
        connect(sources_.localizer, &Localizer::languageChanged, this, &ProtectionStatusBarModel::changed);
        connect(sources_.localizer, &Localizer::languageChanged, this, &ProtectionStatusBarModel::refusalChanged);
    }
}

// Stops a pending expiry from clearing the manager's refusal once this model no longer shows it.
ProtectionStatusBarModel::~ProtectionStatusBarModel() { refusalExpiry_.cancel(); }

QString ProtectionStatusBarModel::refusal() const {
    if (!sources_.blocklist || sources_.blocklist->switchRefusal().isEmpty()) return {};
    const QString reason = sources_.blocklist->switchRefusal();
    // Without a localizer the reason is shown as the manager stores it.
    return sources_.localizer ? SwitchRefusalText::localized(*sources_.localizer, reason) : reason;
}

void ProtectionStatusBarModel::dismissRefusal() {
    if (sources_.blocklist) sources_.blocklist->clearSwitchRefusal();
}

void ProtectionStatusBarModel::bindAppState(AppState& state) {
    // A switch given in the sources is kept. Otherwise the state's own is adopted, and connected
    // here because the constructor had none to connect.
    if (!sources_.protectionSwitch) {
        sources_.protectionSwitch = &state.protectionSwitch();
        connect(sources_.protectionSwitch, &ProtectionSwitch::changed, this, &ProtectionStatusBarModel::changed);
    }
    // Each setter signals for itself, so one protectionChanged can lead to several changed()
    // signals, and the getters mix old and new values until the last setter has run.
    auto follow = [this, &state] {
        setExtensionReady(state.isExtensionReady());
        setExtensionKnown(state.isExtensionStatusKnown());
        setExtensionStatus(state.extensionStatus());
        setSetupCompleted(state.hasCompletedSetup());
    };
    connect(&state, &AppState::protectionChanged, this, follow);
    // The signal reports later changes only, so the current values are fetched once by hand.
    follow();
}

void ProtectionStatusBarModel::bindAccount(AccountService& account) {
    auto follow = [this, &account] { setBackendConnection(account.backendConnectionState()); };
    connect(&account, &AccountService::backendConnectionStateChanged, this, follow);
    // The backend message is stored already translated, unlike the texts looked up on reading, so
    // a new language has to rebuild it. This connection belongs to the localizer, not the account,
    // so the account must live as long as both the localizer and this model.
    if (sources_.localizer) connect(sources_.localizer, &Localizer::languageChanged, this, follow);
    follow();
}

void ProtectionStatusBarModel::setExtensionReady(bool ready) {
    if (extensionReady_ == ready) return;
    extensionReady_ = ready;
    emit changed();
}

void ProtectionStatusBarModel::setExtensionFailed(bool failed) {
    if (extensionFailed_ == failed) return;
    extensionFailed_ = failed;
    emit changed();
}

void ProtectionStatusBarModel::setExtensionStatus(const ExtensionStatus& status) {
    const bool failed = ProtectionState::isExtensionFailed(status.kind());
    const bool pending = status.kind() == ExtensionStatus::Kind::pendingApproval;
    // Any status that is not a failure is stored as notRunning(), so that two healthy statuses
    // compare equal: going from installed to running with the same isStarting() signals nothing.
    // The value matters only while isFailed() holds.
    const ExtensionStatus failure = failed ? status : ExtensionStatus::notRunning();
    const bool starting = status.isStarting();
    if (extensionFailed_ == failed && pendingApproval_ == pending && failure_ == failure && starting_ == starting) return;
    starting_ = starting;
    extensionFailed_ = failed;
    pendingApproval_ = pending;
    failure_ = failure;
    emit changed();
}

void ProtectionStatusBarModel::setExtensionKnown(bool known) {
    if (extensionKnown_ == known) return;
    extensionKnown_ = known;
    emit changed();
}

void ProtectionStatusBarModel::setSetupCompleted(bool completed) {
    if (setupCompleted_ == completed) return;
    setupCompleted_ = completed;
    emit changed();
}

void ProtectionStatusBarModel::setBackendState(bool online, QString statusMessage, bool unreachable) {
    if (backendOnline_ == online && backendMessage_ == statusMessage && backendUnreachable_ == unreachable) return;
    backendOnline_ = online;
    backendUnreachable_ = unreachable;
    backendMessage_ = std::move(statusMessage);
    emit changed();
}

void ProtectionStatusBarModel::setBackendConnection(const BackendConnectionState& connection) {
    // Degraded for this one reason counts as online, so neither the connection dot nor the
    // "Offline" suffix appears for it. Other degraded reasons go on to the offline path below.
    const bool keyringLocked = connection.kind == BackendConnectionState::Kind::degraded &&
                               connection.reason == BackendConnectionState::DegradedReason::keychainUnavailable;
    if (connection.kind == BackendConnectionState::Kind::online || keyringLocked) {
        setBackendState(true, QString(), false);
        return;
    }
    const QString message = sources_.localizer ? connection.statusMessage(*sources_.localizer) : QString();
    setBackendState(false, message, connection.isUnreachable());
}

// The English source text is itself the lookup key, and is also what is shown when there is no
// localizer.
QString ProtectionStatusBarModel::text(const char* source) const {
    const QString english = QString::fromUtf8(source);
    return sources_.localizer ? sources_.localizer->localized(english) : english;
}

BlocklistDownloadStatus ProtectionStatusBarModel::download() const {
    // Without an update service the list counts as ready, so no download is ever pending and an
    // active state is titled as such.
    return sources_.updates ? sources_.updates->downloadStatus() : BlocklistDownloadStatus::ready();
}

bool ProtectionStatusBarModel::filteringShown() const {
    // The switch outranks the manager's own flag when both are present. With neither, filtering
    // counts as off and the state is paused.
    if (sources_.protectionSwitch) return sources_.protectionSwitch->filteringEnabled();
    return sources_.blocklist && sources_.blocklist->filteringEnabled();
}

ProtectionSwitch::Change ProtectionStatusBarModel::change() const {
    return sources_.protectionSwitch ? sources_.protectionSwitch->change() : ProtectionSwitch::Change::none;
}

bool ProtectionStatusBarModel::isToggling() const { return change() != ProtectionSwitch::Change::none; }

bool ProtectionStatusBarModel::isAwaitingSetup() const {
    // The same rule as ProtectionState::isAwaitingSetup(), applied to the stored flags. Being
    // known is required, so before the first check the state is checking and no set-up is offered.
    return !setupCompleted_ && extensionKnown_ && !extensionReady_;
}

ProtectionState::Kind ProtectionStatusBarModel::protectionState() const {
    return ProtectionState::derive(extensionReady_, extensionKnown_, filteringShown(), extensionFailed_,
                                   isAwaitingSetup());
}

bool ProtectionStatusBarModel::isActive() const { return protectionState() == ProtectionState::Kind::active; }

// A trusted pause says why nothing is filtered, whatever the extension.
bool ProtectionStatusBarModel::isFailed() const {
    return protectionState() == ProtectionState::Kind::failed && !isTrustedPause();
}

bool ProtectionStatusBarModel::offersRepair() const {
    // Wider than isFailed(), as it ignores the filtering switch: with filtering off, set-up
    // completed and the extension in error, the title says paused while the button offers the
    // repair. Waiting for approval is excluded, and so is an awaited set-up, which means this and
    // offersSetup() are never both true.
    return !isTrustedPause() && extensionKnown_ && !extensionReady_ && !pendingApproval_ && !isAwaitingSetup();
}

bool ProtectionStatusBarModel::offersSetup() const { return !isTrustedPause() && isAwaitingSetup(); }

// A trusted pause is known without the extension.
bool ProtectionStatusBarModel::isChecking() const {
    return protectionState() == ProtectionState::Kind::checking && !isTrustedPause();
}

bool ProtectionStatusBarModel::isTrustedPause() const {
    // Being on a trusted network is not enough; the extensions must also have been disabled for
    // that trust.
    return sources_.wifi && sources_.wifi->isTrustedNetwork() && sources_.wifi->extensionsDisabledForTrust();
}

bool ProtectionStatusBarModel::isLocked() const { return sources_.lock && sources_.lock->isLockActive(); }

bool ProtectionStatusBarModel::isProxyStarting() const { return isActive() && !isTrustedPause() && starting_; }

bool ProtectionStatusBarModel::isDownloadPending() const {
    // Any kind but ready counts, so a failed download and one waiting for the network are pending
    // too.
    return isActive() && !isTrustedPause() && download().kind() != BlocklistDownloadStatus::Kind::ready;
}

std::optional<double> ProtectionStatusBarModel::visibleDownloadProgress() const {
    if (!isActive() || isTrustedPause()) return std::nullopt;
    const auto status = download();
    // A download that has not advanced yet has no progress to show, which matches the title's form
    // without a percentage.
    if (status.kind() != BlocklistDownloadStatus::Kind::downloading || status.progress() <= 0) return std::nullopt;
    return status.progress();
}

QVariant ProtectionStatusBarModel::visibleDownloadProgressValue() const {
    const auto progress = visibleDownloadProgress();
    // An invalid QVariant stands for no progress, keeping it distinct from a number.
    return progress ? QVariant(*progress) : QVariant();
}

QString ProtectionStatusBarModel::statusTitle() const {
    // The first match wins. The trusted pause comes first because protectionState() knows nothing
    // of it and could still say active.
    if (isTrustedPause()) {
        QString title = text("Trusted Network");
        // isTrustedPause() is true only with a Wi-Fi source, so the pointer needs no test here.
        if (auto ssid = sources_.wifi->currentSSID()) title += separator + *ssid;
        return title;
    }
    if (isChecking()) return text("Checking...");
    if (isFailed()) return text("Protection Unavailable");
    if (isProxyStarting()) return text("Protection Starting");
    if (isActive()) {
        const auto status = download();
        switch (status.kind()) {
            case BlocklistDownloadStatus::Kind::failed: return text("Blocklist download failed");
            case BlocklistDownloadStatus::Kind::waitingForNetwork: return text("Waiting for internet");
            case BlocklistDownloadStatus::Kind::downloading:
                if (status.progress() > 0) {
                    return text("Downloading blocklist") + separator +
                           LocalizedFormat::number(static_cast<qint64>(std::trunc(status.progress() * 100))) +
                           QLocale().percent();
                }
                return text("Downloading blocklist");
            // Leaves the switch for the plain active title below; every other kind has returned
            // its own.
            case BlocklistDownloadStatus::Kind::ready: break;
        }
        QString title = text("Protection Active");
        // An unreachable backend only adds a suffix; it does not change the protection state.
        if (backendUnreachable_) title += separator + text("Offline");
        return title;
    }
    // On, but the extension waits for approval or could not be read: not a pause either.
    if (protectionState() == ProtectionState::Kind::unavailable) return text("Protection Unavailable");
    // Only paused is left here, the other four kinds having returned above.
    return text("Protection Paused");
}

QString ProtectionStatusBarModel::titleToolTip() const {
    // Why, beside the button that repairs it.
    if (isFailed()) return text(ProtectionState::failureReason(failure_));
    if (offersSetup()) return text(ProtectionState::awaitingSetupText);
    if (isProxyStarting()) return text("The DNS proxy is starting.");
    return isDownloadPending() ? text("Protection starts when the first blocklist download completes.") : QString();
}

QString ProtectionStatusBarModel::statusColor() const {
    if (isTrustedPause()) return QStringLiteral("blue");
    if (isFailed()) return QStringLiteral("red");
    // Both tests imply isActive(), so they must come before it or amber would never show.
    // Checking, paused and unavailable fall through to the last line.
    if (isDownloadPending() || isProxyStarting()) return QStringLiteral("amber");
    if (isActive()) return QStringLiteral("sage");
    return QStringLiteral("secondary");
}

// The opacities key on the colour's name, so renaming "secondary" in statusColor() means changing
// all three methods.
double ProtectionStatusBarModel::statusOpacity() const { return statusColor() == QLatin1String("secondary") ? 0.3 : 1.0; }
double ProtectionStatusBarModel::markOpacity() const { return statusColor() == QLatin1String("secondary") ? 0.4 : 1.0; }
double ProtectionStatusBarModel::backgroundOpacity() const {
    return statusColor() == QLatin1String("secondary") ? 0.06 : 0.08;
}

bool ProtectionStatusBarModel::showsConnectionDot() const { return !backendOnline_ && !isTrustedPause(); }

bool ProtectionStatusBarModel::isToggleDisabled() const {
    // An extension that is not ready is the reason for these two offers, so it must not disable
    // them; only the lock or a change under way does. The ordinary toggle below needs it ready, so
    // it stays disabled while approval is pending.
    if (offersRepair() || offersSetup()) return isLocked() || isToggling();
    return isTrustedPause() || isLocked() || isToggling() || !extensionReady_;
}

QString ProtectionStatusBarModel::toggleButtonTitle() const {
    if (isTrustedPause()) return text("Auto");
    // A change under way is named before any offer, so the button reports progress even if the
    // extension drops out meanwhile.
    if (change() == ProtectionSwitch::Change::pausing) return text("Pausing...");
    if (change() == ProtectionSwitch::Change::enabling) return text("Enabling...");
    if (offersSetup()) return text("Set Up");
    if (offersRepair()) return text("Repair");
    return isActive() || isChecking() ? text("Pause") : text("Enable");
}

QString ProtectionStatusBarModel::toggleIcon() const {
    if (isToggling()) return QStringLiteral("progress");
    if (isTrustedPause()) return QStringLiteral("wifi");
    if (offersSetup()) return QStringLiteral("play.fill");
    if (offersRepair()) return QStringLiteral("wrench.and.screwdriver");
    return isActive() || isChecking() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString ProtectionStatusBarModel::toggleButtonColor() const {
    // Hovering has no effect on a disabled button. The trusted and repair colours ignore it
    // altogether, while an offered set-up, whose state is paused, takes the green or sage of the
    // last line.
    const bool hover = hovering_ && !isToggleDisabled();
    if (isTrustedPause()) return QStringLiteral("blue");
    if (offersRepair()) return QStringLiteral("red");
    if (isActive() || isChecking()) return hover ? QStringLiteral("slateDark") : QStringLiteral("slate");
    return hover ? QStringLiteral("green") : QStringLiteral("sage");
}

QString ProtectionStatusBarModel::toggleAccessibilityLabel() const {
    if (isTrustedPause()) return text("Filtering disabled on trusted network");
    if (change() == ProtectionSwitch::Change::pausing) return text("Pausing protection");
    if (change() == ProtectionSwitch::Change::enabling) return text("Enabling protection");
    if (offersSetup()) return text("Set up protection");
    if (offersRepair()) return text("Repair protection");
    return isActive() || isChecking() ? text("Pause protection") : text("Enable protection");
}

QString ProtectionStatusBarModel::toggleAccessibilityHint() const {
    // A disabled button does nothing when clicked, so it gets no hint.
    if (isToggleDisabled()) return {};
    if (offersSetup()) return text("Opens Ferrow's set-up");
    return offersRepair() ? text("Opens the repair of Ferrow's set-up") : text("Click to toggle protection");
}

void ProtectionStatusBarModel::setHovering(bool value) {
    if (hovering_ == value) return;
    hovering_ = value;
    // Only toggleButtonColor() depends on hovering, but it has no signal of its own.
    emit changed();
}

void ProtectionStatusBarModel::press() {
    // Tested here as well as in isToggleDisabled(), so a call that does not come through the
    // button cannot pass the lock or start a second change.
    if (isLocked() || isToggling()) return;
    if (offersSetup()) {
        if (sources_.setUp) sources_.setUp();
        // Returns even when no action was supplied, so an offered set-up or repair never turns
        // into a toggle.
        return;
    }
    if (offersRepair()) {
        if (sources_.repair) sources_.repair();
        return;
    }
    if (sources_.protectionSwitch) sources_.protectionSwitch->toggle();
}

}  // namespace ferrow::app
