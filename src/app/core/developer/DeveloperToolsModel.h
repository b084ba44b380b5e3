/*
 * Presents developer tools as bindable read-only properties plus invokable actions. Each property
 * names one of six notify signals, and related properties share one, so a single emission
 * refreshes a whole group. The static functions turn plain values into texts and rows, and the
 * member overloads of the same name feed them live state. Services hands in the collaborators
 * without ownership, so they must outlive the model's use of them.
 */
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/account/SessionState.h"
#include "app/core/developer/DeveloperDataCategory.h"
#include "app/core/networks/LocationAuthStatus.h"
#include "app/core/networks/NetworkType.h"

namespace ferrow::app {

// Names are enough here, since this header uses these types only through pointers and references.
class AccessController;
class AccountService;
class AppProxyManager;
class DNSProxyManager;
class Localizer;
class OnboardingManager;
class ParentalLockManager;
class Preferences;
class SessionManager;
class TaskScope;
class WiFiDetector;

// The developer page's lower sections: network diagnostics, the forced
// token refresh, the access and session state, the resets of first-run
// guidance and the clearing of stored data. While the parental lock is
// engaged the writing actions are disabled and refuse. Main thread.
class DeveloperToolsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool writesAllowed READ writesAllowed NOTIFY writesAllowedChanged)
    Q_PROPERTY(QVariantList diagnosticsRows READ diagnosticsRows NOTIFY diagnosticsChanged)
    Q_PROPERTY(bool jwtPresent READ jwtPresent NOTIFY tokensChanged)
    Q_PROPERTY(QString expiresText READ expiresText NOTIFY tokensChanged)
    Q_PROPERTY(bool expired READ expired NOTIFY tokensChanged)
    Q_PROPERTY(bool refreshTokenPresent READ refreshTokenPresent NOTIFY tokensChanged)
    Q_PROPERTY(bool canForceRefresh READ canForceRefresh NOTIFY tokensChanged)
    Q_PROPERTY(bool tokenRefreshInProgress READ tokenRefreshInProgress NOTIFY tokensChanged)
    Q_PROPERTY(QString tokenRefreshResultKind READ tokenRefreshResultKind NOTIFY tokensChanged)
    Q_PROPERTY(QString tokenRefreshResultText READ tokenRefreshResultText NOTIFY tokensChanged)
    Q_PROPERTY(QString sessionStateText READ sessionStateText NOTIFY sessionChanged)
    Q_PROPERTY(QString sessionStateTone READ sessionStateTone NOTIFY sessionChanged)
    Q_PROPERTY(QString sessionEmail READ sessionEmail NOTIFY sessionChanged)
    Q_PROPERTY(QString displayStatusText READ displayStatusText NOTIFY sessionChanged)
    Q_PROPERTY(bool hasAccountAccess READ hasAccountAccess NOTIFY sessionChanged)
    Q_PROPERTY(QString passkeyStatusText READ passkeyStatusText NOTIFY passkeyChanged)
    Q_PROPERTY(QVariantList clearRows READ clearRows NOTIFY selectionChanged)
    Q_PROPERTY(bool canClear READ canClear NOTIFY selectionChanged)
    Q_PROPERTY(QString clearButtonText READ clearButtonText NOTIFY selectionChanged)
    Q_PROPERTY(QString clearMessage READ clearMessage NOTIFY selectionChanged)
public:
    // The reference member makes the preferences mandatory and rules out default construction. The
    // pointers may stay null, which turns the matching part into its fallback.
    struct Services {
        explicit Services(Preferences& preferences) : preferences(preferences) {}

        Preferences& preferences;
        // Used for the text of a failed token refresh; without it the exception's own message is
        // shown.
        const Localizer* localizer = nullptr;
        AccountService* account = nullptr;
        SessionManager* session = nullptr;
        AccessController* access = nullptr;
        OnboardingManager* onboarding = nullptr;
        WiFiDetector* wifi = nullptr;
        DNSProxyManager* dnsProxy = nullptr;
        AppProxyManager* appProxy = nullptr;
        ParentalLockManager* lock = nullptr;
        // Milliseconds since 1970 (default: the system clock).
        std::function<qint64()> nowMSecs;
    };

    // Signals are connected once, during construction, so a service cannot be added afterwards.
    explicit DeveloperToolsModel(Services services, QObject* parent = nullptr);
    ~DeveloperToolsModel() override;

    // Label tables.
    static QString locationStatusText(LocationAuthStatus status);
    // Only the active and offline texts include the state's email.
    static QString sessionStateText(const SessionState& state);
    // "good", "attention", "error" or "neutral".
    static QString sessionStateTone(const SessionState& state);
    // One row each: {label, value, tone}, tone "neutral", "good" or "attention".
    struct DiagnosticsInput {
        // When unset, the row shows a dash and the trusted row reads "No", whatever the trusted
        // flag says.
        std::optional<QString> ssid;
        std::optional<QString> bssid;
        bool enterprise = false;
        NetworkType networkType = NetworkType::unknown;
        LocationAuthStatus location = LocationAuthStatus::notDetermined;
        bool trusted = false;
        // True gives the attention tone, unlike the two flags below, where false does.
        bool extensionsDisabledForTrust = false;
        bool dnsProxyEnabled = false;
        bool contentFilterConnected = false;
    };
    // Told apart from the property's getter by its argument; the getter collects the input and
    // calls this one.
    static QVariantList diagnosticsRows(const DiagnosticsInput& input);
    // "This will clear: …" for a selection, with the sign-out sentence when it signs out.
    static QString clearMessage(const QSet<DeveloperDataCategory::Value>& selection);

    bool writesAllowed() const;
    QVariantList diagnosticsRows() const;
    bool jwtPresent() const;
    QString expiresText() const;
    // False also when there is no token or its expiry is unknown.
    bool expired() const;
    bool refreshTokenPresent() const;
    // Each of the three conditions has a path that emits tokensChanged(): the lock handler, the
    // account's signal and the refresh itself.
    bool canForceRefresh() const { return writesAllowed() && refreshTokenPresent() && !refreshInProgress_; }
    bool tokenRefreshInProgress() const { return refreshInProgress_; }
    // "none", "success" or "failure".
    QString tokenRefreshResultKind() const { return resultKind_; }
    // Empty until an attempt ends, then the success or the error text.
    QString tokenRefreshResultText() const { return resultText_; }
    QString sessionStateText() const;
    QString sessionStateTone() const;
    QString sessionEmail() const;
    QString displayStatusText() const;
    bool hasAccountAccess() const;
    // "Dismissals: N • Completed: Yes|No".
    QString passkeyStatusText() const;

    // Refers to the live set, which clearSelectedData() empties; copy it to keep the choice beyond
    // that call.
    const QSet<DeveloperDataCategory::Value>& selection() const { return selection_; }
    QVariantList clearRows() const;
    // Announced by selectionChanged(), which the lock handler therefore emits too.
    bool canClear() const { return writesAllowed() && !selection_.isEmpty() && !clearing_; }
    bool selectionSignsOut() const;
    QString clearButtonText() const;
    QString clearMessage() const { return clearMessage(selection_); }

    // Choosing categories is not gated by the lock; only the clearing itself is.
    Q_INVOKABLE void setCategorySelected(const QString& raw, bool selected);
    // False means that the request was refused and nothing was removed.
    Q_INVOKABLE bool clearSelectedData();
    Q_INVOKABLE bool forceRefreshToken();
    Q_INVOKABLE bool resetOnboarding();
    Q_INVOKABLE bool resetPasskeyPromotion();

signals:
    void writesAllowedChanged();
    void diagnosticsChanged();
    // Also announces the progress and result of a forced refresh.
    void tokensChanged();
    void sessionChanged();
    void passkeyChanged();
    void selectionChanged();

private:
    QString dateTimeText(qint64 seconds) const;

    Services services_;
    QSet<DeveloperDataCategory::Value> selection_;
    // True only while clearSelectedData() is removing data.
    bool clearing_ = false;
    // Set when an attempt is accepted and reset on both the success and the failure path.
    bool refreshInProgress_ = false;
    // Goes back to "none" at the start of each accepted attempt.
    QString resultKind_ = QStringLiteral("none");
    QString resultText_;
    // Keep this member last: members are destroyed in reverse order, so the tasks go while the
    // services and result fields still exist.
    std::unique_ptr<TaskScope> tasks_;
};

}  // namespace ferrow::app
