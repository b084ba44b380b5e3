#include "app/core/protection/ProtectionStatusBarModel.h"

#include <chrono>
#include <cmath>

#include <QLocale>

#include "app/core/account/AccountService.h"
#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/shell/AppState.h"

namespace ferrow::app {

namespace {
const QString separator = QStringLiteral(" \u2022 ");
}

ProtectionStatusBarModel::ProtectionStatusBarModel(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
    if (sources_.blocklist) {
        connect(sources_.blocklist, &BlocklistManager::filteringEnabledChanged, this, &ProtectionStatusBarModel::changed);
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
    }
}

ProtectionStatusBarModel::~ProtectionStatusBarModel() {
    *alive_ = false;
    pauseFollowUp_.cancel();
}

void ProtectionStatusBarModel::bindAppState(AppState& state) {
    auto follow = [this, &state] {
        setExtensionReady(state.isExtensionReady());
        setExtensionKnown(state.isExtensionStatusKnown());
        setExtensionStatus(state.extensionStatus());
    };
    connect(&state, &AppState::extensionStatusChanged, this, follow);
    follow();
    sources_.enableDNSProtection = [this, &state](std::function<void()> done) {
        tasks_.spawn(state.enableDNSProtection(), [done = std::move(done)](std::exception_ptr) { done(); });
    };
}

void ProtectionStatusBarModel::bindAccount(AccountService& account) {
    auto follow = [this, &account] { setBackendConnection(account.backendConnectionState()); };
    connect(&account, &AccountService::backendConnectionStateChanged, this, follow);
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
    const ExtensionStatus failure = failed ? status : ExtensionStatus::notRunning();
    if (extensionFailed_ == failed && pendingApproval_ == pending && failure_ == failure) return;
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

void ProtectionStatusBarModel::setBackendState(bool online, QString statusMessage, bool unreachable) {
    if (backendOnline_ == online && backendMessage_ == statusMessage && backendUnreachable_ == unreachable) return;
    backendOnline_ = online;
    backendUnreachable_ = unreachable;
    backendMessage_ = std::move(statusMessage);
    emit changed();
}

void ProtectionStatusBarModel::setBackendConnection(const BackendConnectionState& connection) {
    const bool keyringLocked = connection.kind == BackendConnectionState::Kind::degraded &&
                               connection.reason == BackendConnectionState::DegradedReason::keychainUnavailable;
    if (connection.kind == BackendConnectionState::Kind::online || keyringLocked) {
        setBackendState(true, QString(), false);
        return;
    }
    const QString message = sources_.localizer ? connection.statusMessage(*sources_.localizer) : QString();
    setBackendState(false, message, connection.isUnreachable());
}

QString ProtectionStatusBarModel::text(const char* source) const {
    const QString english = QString::fromUtf8(source);
    return sources_.localizer ? sources_.localizer->localized(english) : english;
}

BlocklistDownloadStatus ProtectionStatusBarModel::download() const {
    return sources_.updates ? sources_.updates->downloadStatus() : BlocklistDownloadStatus::ready();
}

ProtectionState::Kind ProtectionStatusBarModel::protectionState() const {
    const ProtectionState::Kind kind = ProtectionState::derive(
        extensionReady_, extensionKnown_, sources_.blocklist && sources_.blocklist->filteringEnabled(), extensionFailed_);
    // The switch is on at once, protection only once the switch-on has ended.
    if (kind == ProtectionState::Kind::active && toggling_ == Operation::enable) return ProtectionState::Kind::paused;
    return kind;
}

bool ProtectionStatusBarModel::isActive() const { return protectionState() == ProtectionState::Kind::active; }

// A trusted pause says why nothing is filtered, whatever the extension.
bool ProtectionStatusBarModel::isFailed() const {
    return protectionState() == ProtectionState::Kind::failed && !isTrustedPause();
}

bool ProtectionStatusBarModel::offersRepair() const {
    return !isTrustedPause() && extensionKnown_ && !extensionReady_ && !pendingApproval_;
}

// A trusted pause is known without the extension.
bool ProtectionStatusBarModel::isChecking() const {
    return protectionState() == ProtectionState::Kind::checking && !isTrustedPause();
}

bool ProtectionStatusBarModel::isTrustedPause() const {
    return sources_.wifi && sources_.wifi->isTrustedNetwork() && sources_.wifi->extensionsDisabledForTrust();
}

bool ProtectionStatusBarModel::isLocked() const { return sources_.lock && sources_.lock->isLockActive(); }

bool ProtectionStatusBarModel::isDownloadPending() const {
    return isActive() && !isTrustedPause() && download().kind() != BlocklistDownloadStatus::Kind::ready;
}

std::optional<double> ProtectionStatusBarModel::visibleDownloadProgress() const {
    if (!isActive() || isTrustedPause()) return std::nullopt;
    const auto status = download();
    if (status.kind() != BlocklistDownloadStatus::Kind::downloading || status.progress() <= 0) return std::nullopt;
    return status.progress();
}

QVariant ProtectionStatusBarModel::visibleDownloadProgressValue() const {
    const auto progress = visibleDownloadProgress();
    return progress ? QVariant(*progress) : QVariant();
}

QString ProtectionStatusBarModel::statusTitle() const {
    if (isTrustedPause()) {
        QString title = text("Trusted Network");
        if (auto ssid = sources_.wifi->currentSSID()) title += separator + *ssid;
        return title;
    }
    if (isChecking()) return text("Checking...");
    if (isFailed()) return text("Protection Unavailable");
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
            case BlocklistDownloadStatus::Kind::ready: break;
        }
        QString title = text("Protection Active");
        if (backendUnreachable_) title += separator + text("Offline");
        return title;
    }
    // On, but the extension waits for approval or could not be read: not a pause either.
    if (protectionState() == ProtectionState::Kind::unavailable) return text("Protection Unavailable");
    return text("Protection Paused");
}

QString ProtectionStatusBarModel::titleToolTip() const {
    // Why, beside the button that repairs it.
    if (isFailed()) return text(ProtectionState::failureReason(failure_));
    return isDownloadPending() ? text("Protection starts when the first blocklist download completes.") : QString();
}

QString ProtectionStatusBarModel::statusColor() const {
    if (isTrustedPause()) return QStringLiteral("blue");
    if (isFailed()) return QStringLiteral("red");
    if (isDownloadPending()) return QStringLiteral("amber");
    if (isActive()) return QStringLiteral("sage");
    return QStringLiteral("secondary");
}

double ProtectionStatusBarModel::statusOpacity() const { return statusColor() == QLatin1String("secondary") ? 0.3 : 1.0; }
double ProtectionStatusBarModel::markOpacity() const { return statusColor() == QLatin1String("secondary") ? 0.4 : 1.0; }
double ProtectionStatusBarModel::backgroundOpacity() const {
    return statusColor() == QLatin1String("secondary") ? 0.06 : 0.08;
}

bool ProtectionStatusBarModel::showsConnectionDot() const { return !backendOnline_ && !isTrustedPause(); }

bool ProtectionStatusBarModel::isToggleDisabled() const {
    if (offersRepair()) return isLocked() || isToggling();
    return isTrustedPause() || isLocked() || isToggling() || !extensionReady_;
}

QString ProtectionStatusBarModel::toggleButtonTitle() const {
    if (isTrustedPause()) return text("Auto");
    if (toggling_ == Operation::pause) return text("Pausing...");
    if (toggling_ == Operation::enable) return text("Enabling...");
    if (offersRepair()) return text("Repair");
    return isActive() || isChecking() ? text("Pause") : text("Enable");
}

QString ProtectionStatusBarModel::toggleIcon() const {
    if (isToggling()) return QStringLiteral("progress");
    if (isTrustedPause()) return QStringLiteral("wifi");
    if (offersRepair()) return QStringLiteral("wrench.and.screwdriver");
    return isActive() || isChecking() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString ProtectionStatusBarModel::toggleButtonColor() const {
    const bool hover = hovering_ && !isToggleDisabled();
    if (isTrustedPause()) return QStringLiteral("blue");
    if (offersRepair()) return QStringLiteral("red");
    if (isActive() || isChecking()) return hover ? QStringLiteral("slateDark") : QStringLiteral("slate");
    return hover ? QStringLiteral("green") : QStringLiteral("sage");
}

QString ProtectionStatusBarModel::toggleAccessibilityLabel() const {
    if (isTrustedPause()) return text("Filtering disabled on trusted network");
    if (toggling_ == Operation::pause) return text("Pausing protection");
    if (toggling_ == Operation::enable) return text("Enabling protection");
    if (offersRepair()) return text("Repair protection");
    return isActive() || isChecking() ? text("Pause protection") : text("Enable protection");
}

QString ProtectionStatusBarModel::toggleAccessibilityHint() const {
    if (isToggleDisabled()) return {};
    return offersRepair() ? text("Opens the repair of Ferrow's set-up") : text("Click to toggle protection");
}

void ProtectionStatusBarModel::setHovering(bool value) {
    if (hovering_ == value) return;
    hovering_ = value;
    emit changed();
}

void ProtectionStatusBarModel::press() {
    if (isLocked() || isToggling()) return;
    if (offersRepair()) {
        if (sources_.repair) sources_.repair();
        return;
    }
    if (!sources_.blocklist) return;
    const bool currentlyEnabled = sources_.blocklist->filteringEnabled();
    toggling_ = currentlyEnabled ? Operation::pause : Operation::enable;
    emit changed();
    std::weak_ptr<bool> alive = alive_;
    if (currentlyEnabled) {
        sources_.blocklist->disableFiltering(std::nullopt);
        if (!sources_.scheduler) return endToggle();
        pauseFollowUp_ = sources_.scheduler->schedule(std::chrono::milliseconds(300), [this, alive] {
            if (!alive.expired()) endToggle();
        });
    } else {
        sources_.blocklist->enableFiltering(std::nullopt, false);
        if (!sources_.enableDNSProtection) return endToggle();
        sources_.enableDNSProtection([this, alive] {
            if (!alive.expired()) endToggle();
        });
    }
}

void ProtectionStatusBarModel::endToggle() {
    toggling_.reset();
    emit changed();
}

}  // namespace ferrow::app
