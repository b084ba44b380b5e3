/*
 * Gathers the state of several app services into rows, texts and flags that a page can bind to,
 * and carries out that page's token refresh, resets and data clearing. The constructor maps each
 * service's change signals onto the model's own notify signals, and the getters then read the
 * services afresh, so little state is kept here. The refresh, the resets and the clearing check
 * the parental lock first and return false when they refuse. Only the preferences are required;
 * where another service is null the getters fall back to a default and the actions skip it.
 */
#include "app/core/developer/DeveloperToolsModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <algorithm>

#include "app/core/account/AccessController.h"
#include "app/core/account/AccountErrorText.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/AuthError.h"
#include "app/core/account/SessionManager.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"

namespace ferrow::app {

namespace {

// A text of the page in the in-app language.
QString localized(const char* english) { return QCoreApplication::translate("Ferrow", english); }

// Label and value arrive already translated; tone is a fixed Latin-1 word that is compared, not
// shown, so it stays untranslated.
QVariantMap row(const QString& label, const QString& value, const char* tone) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("tone"), QString::fromLatin1(tone)}};
}

// Fallback list for resetOnboarding(), used only when no OnboardingManager was supplied.
const QStringList onboardingKeys = {"onboarding.hasCompletedFeatureTour", "onboarding.tipDismissed.blocklists",
                                    "onboarding.tipDismissed.statistics", "onboarding.tipDismissed.settings"};

}  // namespace

DeveloperToolsModel::DeveloperToolsModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), tasks_(std::make_unique<TaskScope>()) {
    // With a default filled in here, expired() can call the clock without testing it.
    if (!services_.nowMSecs) services_.nowMSecs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (ParentalLockManager* lock = services_.lock) {
        // canForceRefresh() and canClear() both build on writesAllowed(), so their notify signals
        // must go out as well; otherwise bound buttons would keep the enabled state from before
        // the lock changed.
        for (auto signal : {&ParentalLockManager::isEnabledChanged, &ParentalLockManager::isLockedChanged}) {
            connect(lock, signal, this, [this] {
                emit writesAllowedChanged();
                emit tokensChanged();
                emit selectionChanged();
            });
        }
    }
    if (WiFiDetector* wifi = services_.wifi) {
        // The braced list compiles only while these signals share one member pointer type; a
        // signal with other parameters needs its own connect.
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
    // The passkey status is read straight from the preferences, so its refresh hangs on the key's
    // prefix. A setting stored under another prefix would not reach passkeyChanged() this way.
    connect(&services_.preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key.startsWith(QStringLiteral("passkey."))) emit passkeyChanged();
    });
}

// Defined here because TaskScope is only forward-declared in the header, and the unique_ptr needs
// the complete type to delete it.
DeveloperToolsModel::~DeveloperToolsModel() = default;

// Without a lock manager there is nothing to engage, so writing is allowed.
bool DeveloperToolsModel::writesAllowed() const { return !(services_.lock && services_.lock->isLockActive()); }

// Diagnostics.

QString DeveloperToolsModel::locationStatusText(LocationAuthStatus status) {
    // There is no default label, so a compiler with switch warnings can point out a status added
    // later; a value outside the enum gives an empty string.
    switch (status) {
        case LocationAuthStatus::notDetermined: return localized("Not Determined");
        case LocationAuthStatus::restricted: return localized("Restricted");
        case LocationAuthStatus::denied: return localized("Denied");
        case LocationAuthStatus::authorizedAlways: return localized("Authorized");
        case LocationAuthStatus::authorizedWhenInUse: return localized("Authorized When In Use");
    }
    return {};
}

// Works from the plain input alone, without touching a service, and returns the same nine rows in
// the same order whatever the values are.
QVariantList DeveloperToolsModel::diagnosticsRows(const DiagnosticsInput& in) {
    const QString dash = QStringLiteral("\u2014");
    QVariantList rows;
    // The dash replaces only an absent value; a name that is present but empty is shown as empty.
    rows << row(localized("Wi-Fi SSID"), in.ssid.value_or(dash), "neutral");
    rows << row(localized("Wi-Fi BSSID"), in.bssid.value_or(dash), "neutral");
    rows << row(localized("Enterprise"), in.enterprise ? localized("Yes (802.1X)") : localized("No"), "neutral");
    rows << row(localized("Network Type"), rawValue(in.networkType), "neutral");
    rows << row(localized("Location Status"), locationStatusText(in.location),
                isAuthorized(in.location) ? "neutral" : "attention");
    // Both parts are needed because the text below dereferences the SSID. With trusted true and no
    // SSID the row reads "No" in the neutral tone.
    const bool trusted = in.trusted && in.ssid;
    rows << row(localized("Trusted Network"), trusted ? localized("Yes (%1)").arg(*in.ssid) : localized("No"),
                trusted ? "good" : "neutral");
    rows << row(localized("Extensions Disabled"),
                in.extensionsDisabledForTrust ? localized("Yes (trusted network)") : localized("No"),
                in.extensionsDisabledForTrust ? "attention" : "neutral");
    rows << row(localized("DNS Proxy"), in.dnsProxyEnabled ? localized("Enabled") : localized("Disabled"),
                in.dnsProxyEnabled ? "good" : "attention");
    rows << row(localized("Content Filter"),
                in.contentFilterConnected ? localized("Connected") : localized("Disconnected"),
                in.contentFilterConnected ? "good" : "attention");
    return rows;
}

// Without a Wi-Fi detector the defaults of DiagnosticsInput stand, so the names show a dash and
// the location reads "Not Determined". Missing proxy managers read as "Disabled" and
// "Disconnected".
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
    in.dnsProxyEnabled = services_.dnsProxy && services_.dnsProxy->isEnabled();
    in.contentFilterConnected = services_.appProxy && services_.appProxy->isConnected();
    return diagnosticsRows(in);
}

// Tokens.

bool DeveloperToolsModel::jwtPresent() const { return services_.account && services_.account->hasAccessToken(); }

bool DeveloperToolsModel::refreshTokenPresent() const {
    return services_.account && services_.account->hasRefreshToken();
}

// Takes seconds since 1970 and shows local time. The pattern fixes the order of the parts, while
// the month name follows the default QLocale.
QString DeveloperToolsModel::dateTimeText(qint64 seconds) const {
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(), QStringLiteral("d MMM yyyy HH:mm:ss"));
}

QString DeveloperToolsModel::expiresText() const {
    // jwtPresent() is true only with a non-null account, which is what makes the dereference
    // valid. A token without a known expiry ends in "N/A", like no token at all.
    const auto expiry = jwtPresent() ? services_.account->accessTokenExpiry() : std::nullopt;
    return expiry ? dateTimeText(*expiry) : localized("N/A");
}

bool DeveloperToolsModel::expired() const {
    const auto expiry = jwtPresent() ? services_.account->accessTokenExpiry() : std::nullopt;
    // The expiry is in seconds and the clock in milliseconds. An expiry of 1000 becomes 1000000,
    // so the token counts as expired from 1000001 on; an unknown expiry counts as not expired.
    return expiry && *expiry * 1000 < services_.nowMSecs();
}

// The return value says whether an attempt was accepted, not whether it succeeded. The outcome
// arrives through the result kind and text, announced by tokensChanged().
bool DeveloperToolsModel::forceRefreshToken() {
    if (!canForceRefresh()) return false;
    // Set before the signal, so that listeners see a running refresh without the previous result,
    // and a second call is refused until this one ends.
    refreshInProgress_ = true;
    resultKind_ = QStringLiteral("none");
    resultText_.clear();
    emit tokensChanged();
    // Shared by the immediate and the asynchronous failure path. It holds a plain this, so the
    // asynchronous path must first make sure that the model still exists.
    auto fail = [this](std::exception_ptr error) {
        resultKind_ = QStringLiteral("failure");
        std::optional<QString> text;
        // The text is looked for in three steps: the localized account text, then the exception's
        // own what(), then "Unknown error". One of them always fills it, so the dereference after
        // the block is valid.
        if (services_.localizer) text = AccountErrorText::describe(error, *services_.localizer);
        if (!text) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text = QString::fromUtf8(e.what());
            } catch (...) {
                text = localized("Unknown error");
            }
        }
        resultText_ = *text;
        refreshInProgress_ = false;
        emit tokensChanged();
    };
    // Slots run by the signal above may have changed the tokens since canForceRefresh() looked,
    // hence the second check. It still returns true, because the attempt was accepted and its
    // failure is shown as a result.
    if (!services_.account || !services_.account->hasRefreshToken()) {
        fail(std::make_exception_ptr(AuthError::notAuthenticated()));
        return true;
    }
    // The pointer turns null when the model's QObject part is destroyed, so a late completion
    // returns before it touches a member.
    QPointer<DeveloperToolsModel> self(this);
    tasks_->spawn(services_.account->refreshAccessToken(), [self, fail](std::exception_ptr error) {
        if (!self) return;
        if (error) {
            fail(error);
            return;
        }
        // Read only after the refresh has finished, so the text reports the expiry the account
        // holds now.
        const auto expiry = self->services_.account->accessTokenExpiry();
        self->resultKind_ = QStringLiteral("success");
        self->resultText_ = expiry ? localized("Refreshed — expires %1").arg(self->dateTimeText(*expiry))
                                   : localized("Refreshed successfully");
        // Cleared before the signal, so that canForceRefresh() already allows another attempt when
        // listeners read it.
        self->refreshInProgress_ = false;
        emit self->tokensChanged();
    });
    return true;
}

// Session.

QString DeveloperToolsModel::sessionStateText(const SessionState& state) {
    switch (state.kind) {
        case SessionState::Kind::active: return localized("Active (%1)").arg(state.email);
        case SessionState::Kind::offline: return localized("Offline (%1)").arg(state.email);
        case SessionState::Kind::unknown: return localized("Unknown (initializing)");
        case SessionState::Kind::expired: return localized("Expired");
        case SessionState::Kind::none: return localized("None (not logged in)");
    }
    return {};
}

QString DeveloperToolsModel::sessionStateTone(const SessionState& state) {
    switch (state.kind) {
        case SessionState::Kind::active: return QStringLiteral("good");
        case SessionState::Kind::offline: return QStringLiteral("attention");
        case SessionState::Kind::unknown: return QStringLiteral("neutral");
        // Covers expired and none; a kind added later would also show as an error until it gets
        // its own case.
        default: return QStringLiteral("error");
    }
}

// Without a session manager a default-constructed SessionState is described. sessionStateTone()
// uses the same fallback, so text and tone agree.
QString DeveloperToolsModel::sessionStateText() const {
    return sessionStateText(services_.session ? services_.session->state() : SessionState{});
}

QString DeveloperToolsModel::sessionStateTone() const {
    return sessionStateTone(services_.session ? services_.session->state() : SessionState{});
}

QString DeveloperToolsModel::sessionEmail() const {
    return services_.session ? services_.session->currentEmail().value_or(QString()) : QString();
}

QString DeveloperToolsModel::displayStatusText() const {
    // The loading text also stands in when there is no access controller.
    return services_.access ? services_.access->statusText() : localized("Loading...");
}

bool DeveloperToolsModel::hasAccountAccess() const { return services_.access && services_.access->hasAccountAccess(); }

// Resets.

QString DeveloperToolsModel::passkeyStatusText() const {
    // The count is read directly under the promotion manager's key, while completion is asked of a
    // temporary manager over the same preferences; a count never stored reads as 0.
    const qint64 count =
        services_.preferences.integerValue(PasskeySetupPromotionManager::dismissCountKey).value_or(0);
    const bool completed = PasskeySetupPromotionManager(services_.preferences).isSetupCompleted();
    return localized("Dismissals: %1 • Completed: %2").arg(count).arg(completed ? localized("Yes") : localized("No"));
}

bool DeveloperToolsModel::resetOnboarding() {
    if (!writesAllowed()) return false;
    if (services_.onboarding) {
        services_.onboarding->resetOnboarding();
    } else {
        for (const QString& key : onboardingKeys) services_.preferences.remove(key);
    }
    // Done on both paths, since neither the manager call nor the key list is relied on to set the
    // tab.
    services_.preferences.setString(QStringLiteral("app.selectedTab"), QStringLiteral("basic"));
    return true;
}

bool DeveloperToolsModel::resetPasskeyPromotion() {
    if (!writesAllowed()) return false;
    PasskeySetupPromotionManager(services_.preferences).reset();
    // Sent explicitly, so the status refreshes even if the reset changes no key with the watched
    // prefix; listeners may therefore be notified more than once.
    emit passkeyChanged();
    return true;
}

// Data clearing.

QVariantList DeveloperToolsModel::clearRows() const {
    QVariantList rows;
    // Rows follow allCases() rather than the selection, because a QSet has no stable order. The
    // "raw" entry is what setCategorySelected() expects back.
    for (DeveloperDataCategory::Value category : DeveloperDataCategory::allCases()) {
        rows << QVariantMap{{QStringLiteral("raw"), DeveloperDataCategory::rawValue(category)},
                            {QStringLiteral("displayName"), DeveloperDataCategory::displayName(category)},
                            {QStringLiteral("icon"), DeveloperDataCategory::iconName(category)},
                            {QStringLiteral("summary"), DeveloperDataCategory::summary(category)},
                            {QStringLiteral("selected"), selection_.contains(category)}};
    }
    return rows;
}

// Finds the category by its raw value. An unknown value matches nothing and leaves the selection
// as it was, without a signal.
void DeveloperToolsModel::setCategorySelected(const QString& raw, bool selected) {
    for (DeveloperDataCategory::Value category : DeveloperDataCategory::allCases()) {
        if (DeveloperDataCategory::rawValue(category) != raw) continue;
        // Repeating the present state ends here, so selectionChanged() goes out only for a real
        // change.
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
    return std::any_of(selection_.begin(), selection_.end(), DeveloperDataCategory::signsOut);
}

QString DeveloperToolsModel::clearButtonText() const {
    return selectionSignsOut() ? localized("Clear & Sign Out") : localized("Clear");
}

QString DeveloperToolsModel::clearMessage(const QSet<DeveloperDataCategory::Value>& selection) {
    QStringList names;
    bool signsOut = false;
    for (DeveloperDataCategory::Value category : selection) {
        names << DeveloperDataCategory::displayName(category);
        signsOut = signsOut || DeveloperDataCategory::signsOut(category);
    }
    // QSet iteration order is unspecified, so sorting keeps the message the same for the same
    // selection: "B" and "A" always read "A, B".
    names.sort();
    QString text = localized("This will clear: %1").arg(names.join(QStringLiteral(", ")));
    if (signsOut) text += QStringLiteral("\n\n") + localized("You will be signed out.");
    return text;
}

bool DeveloperToolsModel::clearSelectedData() {
    if (!canClear()) return false;
    using C = DeveloperDataCategory;
    // Makes canClear() false while the removals run, so a slot triggered by them cannot start a
    // second clearing.
    clearing_ = true;
    // The steps below work from this copy, so a slot that edits the selection meanwhile cannot
    // change what is cleared halfway through.
    const QSet<C::Value> snapshot = selection_;
    // These two categories are lists of preference keys; tokens and the cached user are cleared
    // through the account service further down.
    for (C::Value category : {C::appSettings, C::blocklistCache}) {
        if (!snapshot.contains(category)) continue;
        for (const QString& key : C::keys(category)) services_.preferences.remove(key);
    }
    if (snapshot.contains(C::allUserDefaults)) {
        for (const QString& key : services_.preferences.keys()) services_.preferences.remove(key);
    }
    // Clearing all preferences takes the account data with it. Selecting only allUserDefaults
    // calls clearAuthData(true, true), while only cachedUser calls clearAuthData(false, true).
    const bool everything = snapshot.contains(C::allUserDefaults);
    const bool tokens = snapshot.contains(C::authTokens) || everything;
    const bool cache = snapshot.contains(C::cachedUser) || everything;
    if ((tokens || cache) && services_.account) services_.account->clearAuthData(tokens, cache);
    // The selection and the flag are settled before the signals, so listeners read an empty
    // selection and not a clearing in progress.
    selection_.clear();
    clearing_ = false;
    emit selectionChanged();
    // The removed keys may include those behind the passkey status.
    emit passkeyChanged();
    return true;
}

}  // namespace ferrow::app
