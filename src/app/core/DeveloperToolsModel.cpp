/*
 * Backs the developer tools screen: it reads live state from the shared services, formats it as
 * text and rows, and runs a token refresh, resets and data clearing. Service signals are relayed
 * as the model's own change signals, after which the getters compute their values afresh. Service
 * pointers may be null, and the getters then fall back to a default. The resets check the parental
 * lock before they write, and a refresh ends in tokensChanged with its outcome stored in the
 * result fields.
 */
#include "app/core/DeveloperToolsModel.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <algorithm>

#include "app/core/AccessController.h"
#include "app/core/AccountErrorText.h"
#include "app/core/AccountService.h"
#include "app/core/AppProxyManager.h"
#include "app/core/AuthError.h"
#include "app/core/DNSProxyManager.h"
#include "app/core/OnboardingManager.h"
#include "app/core/ParentalLockManager.h"
#include "app/core/PasskeySetupPromotionManager.h"
#include "app/core/Preferences.h"
#include "app/core/SessionManager.h"
#include "app/core/TaskScope.h"
#include "app/core/WiFiDetector.h"

namespace ferrow::app {

namespace {

// Shapes one label and value line for the screen. The tone is a word that rates the value, such as
// neutral, good or attention, not a colour.
QVariantMap row(const QString& label, const QString& value, const char* tone) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("tone"), QString::fromLatin1(tone)}};
}

// Used by resetOnboarding() when there is no onboarding manager to do the reset.
const QStringList onboardingKeys = {"onboarding.hasCompletedFeatureTour", "onboarding.tipDismissed.blocklists",
                                    "onboarding.tipDismissed.statistics", "onboarding.tipDismissed.settings"};

}  // namespace

// Connects the services that are present; a null one is skipped, so its rows just keep their
// fallback values. Preferences is the exception, used without a null check.
DeveloperToolsModel::DeveloperToolsModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), tasks_(std::make_unique<TaskScope>()) {
    // The clock can be supplied from outside, which lets expiry be checked against a fixed time;
    // otherwise the system clock is used.
    if (!services_.nowMSecs) services_.nowMSecs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (ParentalLockManager* lock = services_.lock) {
        for (auto signal : {&ParentalLockManager::isEnabledChanged, &ParentalLockManager::isLockedChanged}) {
            // One lock change is announced through three signals, so that token and selection
            // bindings are read again along with writesAllowed().
            connect(lock, signal, this, [this] {
                emit writesAllowedChanged();
                emit tokensChanged();
                emit selectionChanged();
            });
        }
    }
    if (WiFiDetector* wifi = services_.wifi) {
        for (auto signal : {&WiFiDetector::networkChanged, &WiFiDetector::locationStatusChanged,
                            &WiFiDetector::extensionsDisabledForTrustChanged}) {
            connect(wifi, signal, this, &DeveloperToolsModel::diagnosticsChanged);
        }
    }
    if (services_.dnsProxy) {
        connect(services_.dnsProxy, &DNSProxyManager::isEnabledChanged, this, &DeveloperToolsModel::diagnosticsChanged);
    }
    if (services_.appProxy) {
        connect(services_.appProxy, &AppProxyManager::isConnectedChanged, this,
                &DeveloperToolsModel::diagnosticsChanged);
    }
    if (services_.account) {
        connect(services_.account, &AccountService::tokensChanged, this, &DeveloperToolsModel::tokensChanged);
    }
    if (services_.access) {
        connect(services_.access, &AccessController::displayStatusChanged, this, &DeveloperToolsModel::sessionChanged);
        connect(services_.access, &AccessController::hasAccountAccessChanged, this,
                &DeveloperToolsModel::sessionChanged);
    }
    if (services_.session) {
        connect(services_.session, &SessionStateSource::stateChanged, this, &DeveloperToolsModel::sessionChanged);
    }
    // The store reports changes of any key through one signal, so the prefix filter keeps
    // unrelated writes from refreshing the passkey text.
    connect(&services_.preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key.startsWith(QStringLiteral("passkey."))) emit passkeyChanged();
    });
}

DeveloperToolsModel::~DeveloperToolsModel() = default;

// Without a lock manager, writes are allowed.
bool DeveloperToolsModel::writesAllowed() const { return !(services_.lock && services_.lock->isLockActive()); }

// Diagnostics.

QString DeveloperToolsModel::locationStatusText(LocationAuthStatus status) {
    switch (status) {
        case LocationAuthStatus::notDetermined: return QStringLiteral("Not Determined");
        case LocationAuthStatus::restricted: return QStringLiteral("Restricted");
        case LocationAuthStatus::denied: return QStringLiteral("Denied");
        case LocationAuthStatus::authorizedAlways: return QStringLiteral("Authorized");
        case LocationAuthStatus::authorizedWhenInUse: return QStringLiteral("Authorized When In Use");
    }
    return {};
}

// Depends on its input alone, so the rows can be produced without live services. The order of the
// appends is the order of the result.
QVariantList DeveloperToolsModel::diagnosticsRows(const DiagnosticsInput& in) {
    const QString dash = QStringLiteral("\u2014");
    QVariantList rows;
    rows << row(QStringLiteral("Wi-Fi SSID"), in.ssid.value_or(dash), "neutral");
    rows << row(QStringLiteral("Wi-Fi BSSID"), in.bssid.value_or(dash), "neutral");
    rows << row(QStringLiteral("Enterprise"), in.enterprise ? QStringLiteral("Yes (802.1X)") : QStringLiteral("No"),
                "neutral");
    rows << row(QStringLiteral("Network Type"), rawValue(in.networkType), "neutral");
    // Any status that isAuthorized() rejects is marked for attention, whatever its text.
    rows << row(QStringLiteral("Location Status"), locationStatusText(in.location),
                isAuthorized(in.location) ? "neutral" : "attention");
    // The SSID is required as well because the text dereferences it: a trusted flag without an
    // SSID gives "No" in a neutral tone.
    const bool trusted = in.trusted && in.ssid;
    rows << row(QStringLiteral("Trusted Network"), trusted ? QStringLiteral("Yes (%1)").arg(*in.ssid) : QStringLiteral("No"),
                trusted ? "good" : "neutral");
    rows << row(QStringLiteral("Extensions Disabled"),
                in.extensionsDisabledForTrust ? QStringLiteral("Yes (trusted network)") : QStringLiteral("No"),
                in.extensionsDisabledForTrust ? "attention" : "neutral");
    rows << row(QStringLiteral("DNS Proxy"), in.dnsProxyEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                in.dnsProxyEnabled ? "good" : "attention");
    rows << row(QStringLiteral("Content Filter"),
                in.contentFilterConnected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"),
                in.contentFilterConnected ? "good" : "attention");
    return rows;
}

// Gathers the live values and passes them to the overload above. Without a Wi-Fi detector, the
// network fields keep the defaults of DiagnosticsInput.
QVariantList DeveloperToolsModel::diagnosticsRows() const {
    DiagnosticsInput in;
    if (WiFiDetector* wifi = services_.wifi) {
        in.ssid = wifi->currentSSID();
        in.bssid = wifi->currentBSSID();
        in.enterprise = wifi->isEnterprise();
        in.networkType = wifi->networkType();
        in.location = wifi->locationStatus();
        in.trusted = wifi->isTrustedNetwork();
        in.extensionsDisabledForTrust = wifi->extensionsDisabledForTrust();
    }
    // A missing proxy manager reads as disabled, and a missing filter manager as disconnected.
    in.dnsProxyEnabled = services_.dnsProxy && services_.dnsProxy->isEnabled();
    in.contentFilterConnected = services_.appProxy && services_.appProxy->isConnected();
    return diagnosticsRows(in);
}

// Tokens.

bool DeveloperToolsModel::jwtPresent() const { return services_.account && services_.account->hasAccessToken(); }

bool DeveloperToolsModel::refreshTokenPresent() const {
    return services_.account && services_.account->hasRefreshToken();
}

// Takes seconds since the epoch and shows them in local time, with month names from the default
// locale.
QString DeveloperToolsModel::dateTimeText(qint64 seconds) const {
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(), QStringLiteral("d MMM yyyy HH:mm:ss"));
}

QString DeveloperToolsModel::expiresText() const {
    // jwtPresent() also proves that the account pointer is not null, so it must be tested before
    // the expiry is read.
    const auto expiry = jwtPresent() ? services_.account->accessTokenExpiry() : std::nullopt;
    return expiry ? dateTimeText(*expiry) : QStringLiteral("N/A");
}

bool DeveloperToolsModel::expired() const {
    const auto expiry = jwtPresent() ? services_.account->accessTokenExpiry() : std::nullopt;
    // The expiry is in seconds and the clock in milliseconds. An expiry of 1000 becomes 1000000:
    // at a clock of 1000000 the token is not yet expired, at 1000001 it is. Without a token or a
    // known expiry the result is false.
    return expiry && *expiry * 1000 < services_.nowMSecs();
}

// Returns whether an attempt was made, not whether it succeeded: a missing refresh token still
// returns true and reports the failure through the result fields. When canForceRefresh() refuses,
// nothing changes.
bool DeveloperToolsModel::forceRefreshToken() {
    if (!canForceRefresh()) return false;
    refreshInProgress_ = true;
    // Clears the previous outcome before the signal, so the screen does not show an old result
    // beside a running refresh.
    resultKind_ = QStringLiteral("none");
    resultText_.clear();
    emit tokensChanged();
    // Shared by the immediate and the asynchronous failure. It picks the localized text first,
    // then the exception's own message, then "Unknown error", and ends the refresh before it
    // signals.
    auto fail = [this](std::exception_ptr error) {
        resultKind_ = QStringLiteral("failure");
        std::optional<QString> text;
        if (services_.localizer) text = AccountErrorText::describe(error, *services_.localizer);
        if (!text) {
            try {
                // An exception_ptr cannot be inspected directly, so it is rethrown here to reach
                // its message.
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text = QString::fromUtf8(e.what());
            } catch (...) {
                text = QStringLiteral("Unknown error");
            }
        }
        resultText_ = *text;
        refreshInProgress_ = false;
        emit tokensChanged();
    };
    // Without a refresh token there is nothing to send, so the failure is reported at once and no
    // task is started.
    if (!services_.account || !services_.account->hasRefreshToken()) {
        fail(std::make_exception_ptr(AuthError::notAuthenticated()));
        return true;
    }
    // The refresh may finish after this object is gone; the QPointer then reads as null.
    QPointer<DeveloperToolsModel> self(this);
    tasks_->spawn(services_.account->refreshAccessToken(), [self, fail](std::exception_ptr error) {
        // Must come before fail() is called, because that lambda holds a plain this pointer.
        if (!self) return;
        if (error) {
            fail(error);
            return;
        }
        // Read after the refresh, so the text shows the expiry of the token now held. It can be
        // absent, and then the text does without a date.
        const auto expiry = self->services_.account->accessTokenExpiry();
        self->resultKind_ = QStringLiteral("success");
        self->resultText_ = expiry ? QStringLiteral("Refreshed \u2014 expires %1").arg(self->dateTimeText(*expiry))
                                   : QStringLiteral("Refreshed successfully");
        self->refreshInProgress_ = false;
        emit self->tokensChanged();
    });
    return true;
}

// Session.

QString DeveloperToolsModel::sessionStateText(const SessionState& state) {
    switch (state.kind) {
        case SessionState::Kind::active: return QStringLiteral("Active (%1)").arg(state.email);
        case SessionState::Kind::offline: return QStringLiteral("Offline (%1)").arg(state.email);
        case SessionState::Kind::unknown: return QStringLiteral("Unknown (initializing)");
        case SessionState::Kind::expired: return QStringLiteral("Expired");
        case SessionState::Kind::none: return QStringLiteral("None (not logged in)");
    }
    return {};
}

QString DeveloperToolsModel::sessionStateTone(const SessionState& state) {
    switch (state.kind) {
        case SessionState::Kind::active: return QStringLiteral("good");
        case SessionState::Kind::offline: return QStringLiteral("attention");
        case SessionState::Kind::unknown: return QStringLiteral("neutral");
        // Covers expired and none, the two states without a usable session.
        default: return QStringLiteral("error");
    }
}

QString DeveloperToolsModel::sessionStateText() const {
    // Without a session source, a default-constructed SessionState is described instead.
    return sessionStateText(services_.session ? services_.session->state() : SessionState{});
}

QString DeveloperToolsModel::sessionStateTone() const {
    return sessionStateTone(services_.session ? services_.session->state() : SessionState{});
}

QString DeveloperToolsModel::sessionEmail() const {
    // An absent session and a session without an email both give an empty string.
    return services_.session ? services_.session->currentEmail().value_or(QString()) : QString();
}

QString DeveloperToolsModel::displayStatusText() const {
    return services_.access ? services_.access->statusText() : QStringLiteral("Loading...");
}

bool DeveloperToolsModel::hasAccountAccess() const { return services_.access && services_.access->hasAccountAccess(); }

// Resets.

QString DeveloperToolsModel::passkeyStatusText() const {
    // A count that was never stored reads as 0, so a fresh profile shows "Dismissals: 0".
    const qint64 count =
        services_.preferences.integerValue(PasskeySetupPromotionManager::dismissCountKey).value_or(0);
    // A temporary manager on the same preferences, so the rule for completion stays in that class.
    const bool completed = PasskeySetupPromotionManager(services_.preferences).isSetupCompleted();
    return QStringLiteral("Dismissals: %1 \u2022 Completed: %2").arg(count).arg(completed ? "Yes" : "No");
}

// Returns false and changes nothing while the parental lock is active.
bool DeveloperToolsModel::resetOnboarding() {
    if (!writesAllowed()) return false;
    if (services_.onboarding) {
        services_.onboarding->resetOnboarding();
    } else {
        for (const QString& key : onboardingKeys) services_.preferences.remove(key);
    }
    // Written after either kind of reset, so the stored tab is basic in both cases.
    services_.preferences.setString(QStringLiteral("app.selectedTab"), QStringLiteral("basic"));
    return true;
}

bool DeveloperToolsModel::resetPasskeyPromotion() {
    if (!writesAllowed()) return false;
    PasskeySetupPromotionManager(services_.preferences).reset();
    // Signalled here directly as well, so the status text is read again even if the reset changed
    // no stored value.
    emit passkeyChanged();
    return true;
}

// Data clearing.

QVariantList DeveloperToolsModel::clearRows() const {
    QVariantList rows;
    for (DeveloperDataCategory::Value category : DeveloperDataCategory::allCases()) {
        // The raw name is the handle that setCategorySelected() takes back from the screen.
        rows << QVariantMap{{QStringLiteral("raw"), DeveloperDataCategory::rawValue(category)},
                            {QStringLiteral("displayName"), DeveloperDataCategory::displayName(category)},
                            {QStringLiteral("icon"), DeveloperDataCategory::iconName(category)},
                            {QStringLiteral("summary"), DeveloperDataCategory::summary(category)},
                            {QStringLiteral("selected"), selection_.contains(category)}};
    }
    return rows;
}

// Finds the category by its raw name; an unknown name leaves the selection as it is and sends no
// signal.
void DeveloperToolsModel::setCategorySelected(const QString& raw, bool selected) {
    for (DeveloperDataCategory::Value category : DeveloperDataCategory::allCases()) {
        if (DeveloperDataCategory::rawValue(category) != raw) continue;
        // Setting the state it already has sends no signal, which keeps a two-way bound checkbox
        // from causing needless updates.
        if (selection_.contains(category) == selected) return;
        if (selected) {
            selection_.insert(category);
        } else {
            selection_.remove(category);
        }
        emit selectionChanged();
        return;
    }
}

bool DeveloperToolsModel::selectionSignsOut() const {
    // One category that signs out is enough; an empty selection gives false.
    return std::any_of(selection_.begin(), selection_.end(), DeveloperDataCategory::signsOut);
}

QString DeveloperToolsModel::clearButtonText() const {
    return selectionSignsOut() ? QStringLiteral("Clear & Sign Out") : QStringLiteral("Clear");
}

// Works on the set passed in, not on the current selection. For cachedUser and appSettings it
// gives "This will clear: App Preferences, Cached User Account", followed by the sign-out line
// because cachedUser sets that flag.
QString DeveloperToolsModel::clearMessage(const QSet<DeveloperDataCategory::Value>& selection) {
    QStringList names;
    bool signsOut = false;
    for (DeveloperDataCategory::Value category : selection) {
        names << DeveloperDataCategory::displayName(category);
        signsOut = signsOut || DeveloperDataCategory::signsOut(category);
    }
    // A QSet has no defined order, so without sorting the same selection could be worded
    // differently from one call to the next.
    names.sort();
    QString text = QStringLiteral("This will clear: ") + names.join(QStringLiteral(", "));
    if (signsOut) text += QStringLiteral("\n\nYou will be signed out.");
    return text;
}

// Clears named preferences first, then the whole store if chosen, then the account data, and drops
// the selection at the end. Returns false, with nothing removed, when canClear() refuses.
bool DeveloperToolsModel::clearSelectedData() {
    if (!canClear()) return false;
    using C = DeveloperDataCategory;
    clearing_ = true;
    // Slots that react to a removal could change selection_ midway; the copy fixes what this run
    // clears.
    const QSet<C::Value> snapshot = selection_;
    // The two categories that have a key list; the others are handled below.
    for (C::Value category : {C::appSettings, C::blocklistCache}) {
        if (!snapshot.contains(category)) continue;
        for (const QString& key : C::keys(category)) services_.preferences.remove(key);
    }
    if (snapshot.contains(C::allUserDefaults)) {
        // The key list is fetched once before the loop, so the removals do not disturb the
        // iteration.
        for (const QString& key : services_.preferences.keys()) services_.preferences.remove(key);
    }
    const bool everything = snapshot.contains(C::allUserDefaults);
    // Clearing everything includes the tokens and the cached user, even if those categories were
    // not ticked.
    const bool tokens = snapshot.contains(C::authTokens) || everything;
    const bool cache = snapshot.contains(C::cachedUser) || everything;
    // Both parts go in one call: cachedUser alone passes false and true, allUserDefaults passes
    // true twice.
    if ((tokens || cache) && services_.account) services_.account->clearAuthData(tokens, cache);
    // The selection and the flag are reset before the signals, so slots that read the model see
    // the finished state.
    selection_.clear();
    clearing_ = false;
    emit selectionChanged();
    // Sent for any selection, because clearing the whole store can remove the passkey values too.
    emit passkeyChanged();
    return true;
}

}  // namespace ferrow::app
