#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <variant>
#include <vector>

#include "app/core/foundation/FieldState.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/networks/NearbyNetwork.h"
#include "app/core/networks/TrustedNetworkCalls.h"

namespace ferrow::app {

class ParentalLockManager;
class Scheduler;
class WiFiDetector;

// The trusted networks page: the daemon's list, the nearby scan (every 20 s
// on the scheduler while the page is shown), and the hidden-network form.
// Every change goes to the daemon without a BSSID or PIN and is read back on
// success; a refusal shows the daemon's text and keeps the list. While
// parental control is locked nothing is sent and no message shows. Unlocked,
// trust is keyed by the SSID, which anyone can copy: the page says so. Under
// parental control the daemon also stores the access points it reads when a
// network is trusted, and while locked a network counts on those only: a row
// says when a network has none, and on the current network whose access point
// is not among them shows that access point (the BSSID this computer reads;
// a hotspot may carry the network's name) with "Confirm", which asks for the
// unlock pad while locked and, once unlocked, has the daemon store it
// (enabling the network again) as long as the computer is still on it.
// Main thread only.
class TrustedNetworksModel : public QObject {
    Q_OBJECT
    // Entries {ssid, bssid, enabled, isCurrent, accessPoints (text), needsConfirmation,
    // canConfirm, confirmAccessPoint (the BSSID confirmed)}, in the daemon's order.
    Q_PROPERTY(QVariantList trustedNetworks READ trustedNetworkRows NOTIFY changed)
    // Entries {ssid, rssi, isSecure, isEnterprise, isAlreadyTrusted}, the current network left out.
    Q_PROPERTY(QVariantList nearbyNetworks READ nearbyRows NOTIFY changed)
    Q_PROPERTY(int scannedCount READ scannedCount NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasScannedOnce READ hasScannedOnce NOTIFY changed)
    Q_PROPERTY(bool showNearby READ showNearby NOTIFY changed)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY changed)
    Q_PROPERTY(QString manualSSID READ manualSSID WRITE setManualSSID NOTIFY changed)
    Q_PROPERTY(QString manualState READ manualStateName NOTIFY changed)
    Q_PROPERTY(QString manualMessage READ manualMessage NOTIFY changed)
    Q_PROPERTY(bool canAddHidden READ canAddHidden NOTIFY changed)
public:
    static constexpr std::chrono::seconds scanInterval{20};

    TrustedNetworksModel(TrustedNetworkCalls calls, WiFiDetector& wifi, ParentalLockManager& lock,
                         Scheduler& scheduler, QObject* parent = nullptr);
    ~TrustedNetworksModel() override;

    // The name typed for a hidden network, trimmed, or the message why not.
    static std::variant<QString, FieldState> validateHiddenName(const QString& typed,
                                                               const std::vector<TrustedNetworkInfo>& trusted);
    static QString trimmed(const QString& text);

    const std::vector<TrustedNetworkInfo>& trusted() const { return trusted_; }
    const std::vector<NearbyNetwork>& nearby() const { return nearby_; }
    QVariantList trustedNetworkRows() const;
    QVariantList nearbyRows() const;
    int scannedCount() const { return static_cast<int>(nearby_.size()); }
    bool isLoading() const { return isLoading_; }
    QString errorMessage() const { return errorMessage_; }
    bool hasScannedOnce() const { return hasScannedOnce_; }
    bool showNearby() const;
    bool isLocked() const;
    QString manualSSID() const { return manualSSID_; }
    void setManualSSID(const QString& text);
    FieldState manualState() const;
    QString manualStateName() const { return manualState().name(); }
    QString manualMessage() const { return manualState().message; }
    bool canAddHidden() const;

    // A page showing the model came on screen (start) or went away (stop).
    // Several may show it at once (the popover's and the window's): the
    // first start begins a visit (every value back to its first state, load,
    // then scan every 20 s), the last stop ends it. A visit's late answers
    // are dropped.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void loadTrustedNetworks();
    Q_INVOKABLE void trustNetwork(const QString& ssid);
    Q_INVOKABLE void removeNetwork(const QString& ssid);
    Q_INVOKABLE void toggleNetwork(const QString& ssid, bool enabled);
    // The current network's access point, as its row showed it, trusted
    // while locked: the unlock pad first while locked.
    Q_INVOKABLE void confirmNetwork(const QString& ssid, const QString& accessPoint);
    Q_INVOKABLE void addHiddenNetwork();
    Q_INVOKABLE void requestLocationPermission();

signals:
    void changed();
    // The hidden-network field should give up the keyboard focus.
    void manualFieldDone();

private:
    void scanPass(uint64_t visit);
    void change(std::function<void(TrustedNetworkCalls::AckDone)> call);

    TrustedNetworkCalls calls_;
    WiFiDetector& wifi_;
    ParentalLockManager& lock_;
    Scheduler& scheduler_;
    std::vector<TrustedNetworkInfo> trusted_;
    std::vector<NearbyNetwork> nearby_;
    bool isLoading_ = true;
    QString errorMessage_;
    bool hasScannedOnce_ = false;
    QString manualSSID_;
    FieldState manualState_;
    bool running_ = false;
    int viewers_ = 0;  // pages showing the model
    uint64_t visit_ = 0;  // counts start() and stop()
    ScheduledTask nextScan_;
};

}  // namespace ferrow::app
