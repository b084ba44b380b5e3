/*
 * Keeps the page's trusted list, nearby networks and hidden-network form in step with the daemon
 * and the Wi-Fi detector. The first start() loads the list, and its answer, good or bad, begins a
 * scan loop that schedules itself again until the last stop(). Edits go through change(), which
 * reloads the list once the daemon accepts, so the rows show what the daemon reports. Callbacks
 * hold a QPointer in case the model is gone, and the visit counter makes the load and scan
 * callbacks of an ended visit drop out.
 */
#include "app/core/networks/TrustedNetworksModel.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>

#include "app/core/foundation/Scheduler.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/parental/ParentalLockManager.h"

namespace ferrow::app {

namespace {

// Tab, the line breaks and U+0085 are control characters in Unicode, not separators, so they are
// listed by value; the categories cover the rest, such as the no-break space U+00A0.
bool isTrimmable(char32_t c) {
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

}  // namespace

TrustedNetworksModel::TrustedNetworksModel(TrustedNetworkCalls calls, WiFiDetector& wifi, ParentalLockManager& lock,
                                           Scheduler& scheduler, QObject* parent)
    : QObject(parent), calls_(std::move(calls)), wifi_(wifi), lock_(lock), scheduler_(scheduler) {
    // Rows and flags are computed from the detector and the lock at each read, so their signals
    // are passed on as changed() to have bound properties read again.
    connect(&wifi_, &WiFiDetector::networkChanged, this, &TrustedNetworksModel::changed);
    connect(&wifi_, &WiFiDetector::locationStatusChanged, this, &TrustedNetworksModel::changed);
    connect(&lock_, &ParentalLockManager::isEnabledChanged, this, &TrustedNetworksModel::changed);
    connect(&lock_, &ParentalLockManager::isLockedChanged, this, &TrustedNetworksModel::changed);
}

TrustedNetworksModel::~TrustedNetworksModel() { nextScan_.cancel(); }

QString TrustedNetworksModel::trimmed(const QString& text) {
    // Works on whole code points, so a surrogate pair is never split. Inner spaces stay, and a
    // text of three spaces moves first up to 3, which equals last and gives an empty result.
    const QList<uint> codePoints = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = codePoints.size();
    while (first < last && isTrimmable(codePoints[first])) ++first;
    while (last > first && isTrimmable(codePoints[last - 1])) --last;
    QString result;
    for (qsizetype i = first; i < last; ++i) {
        const char32_t c = codePoints[i];
        result.append(QStringView(QChar::fromUcs4(c)));
    }
    return result;
}

std::variant<QString, FieldState> TrustedNetworksModel::validateHiddenName(
    const QString& typed, const std::vector<TrustedNetworkInfo>& trusted) {
    const QString name = trimmed(typed);
    if (name.isEmpty()) return FieldState::error(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Enter a network name")));
    // The limit counts UTF-8 bytes, not characters: 16 two-byte letters make 32 and pass, 17 make
    // 34 and fail.
    if (name.toUtf8().size() > 32)
        return FieldState::error(
            QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Network name is too long (max 32 bytes)")));
    // Trimming has removed tabs and line breaks at the ends, so this catches those inside the
    // name, and invisible format characters such as U+200B anywhere in it.
    for (char32_t c : name.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            return FieldState::error(
                QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Network name contains invalid characters")));
        }
    }
    for (const auto& network : trusted) {
        // The comparison is exact, so "Home" and "home" count as two networks.
        if (network.ssid == name)
            return FieldState::error(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "This network is already trusted")));
    }
    return name;
}

QVariantList TrustedNetworksModel::trustedNetworkRows() const {
    QVariantList rows;
    const std::optional<QString> current = wifi_.currentSSID();
    for (const auto& network : trusted_) {
        QVariantMap row;
        row[QStringLiteral("ssid")] = network.ssid;
        row[QStringLiteral("bssid")] = network.bssid.value_or(QString());
        row[QStringLiteral("enabled")] = network.enabled;
        const bool isCurrent = current && *current == network.ssid;
        row[QStringLiteral("isCurrent")] = isCurrent;
        row[QStringLiteral("accessPoints")] = network.accessPoints.join(QStringLiteral(", "));
        // Under parental control only stored access points count while locked.
        const bool parental = lock_.isEnabled();
        row[QStringLiteral("needsConfirmation")] = parental && network.enabled && network.accessPoints.isEmpty();
        // Only an access point the page can show is offered for confirmation.
        const std::optional<QString> bssid = wifi_.currentBSSID();
        // Tests whether parental control is enabled, not whether it is locked now, so the row
        // offers confirmation in both states and confirmNetwork() asks for the unlock. Letter case
        // is ignored because the same BSSID may be written in either case.
        const bool canConfirm = parental && isCurrent && network.enabled && bssid && !bssid->isEmpty() &&
                                !network.accessPoints.contains(*bssid, Qt::CaseInsensitive);
        row[QStringLiteral("canConfirm")] = canConfirm;
        row[QStringLiteral("confirmAccessPoint")] = canConfirm ? *bssid : QString();
        rows.append(row);
    }
    return rows;
}

QVariantList TrustedNetworksModel::nearbyRows() const {
    QVariantList rows;
    const std::optional<QString> current = wifi_.currentSSID();
    for (const auto& network : nearby_) {
        if (current && *current == network.ssid) continue;
        QVariantMap row;
        row[QStringLiteral("ssid")] = network.ssid;
        row[QStringLiteral("rssi")] = network.rssi;
        row[QStringLiteral("isSecure")] = network.isSecure;
        row[QStringLiteral("isEnterprise")] = network.isEnterprise;
        row[QStringLiteral("isAlreadyTrusted")] =
            std::any_of(trusted_.begin(), trusted_.end(), [&](const auto& t) { return t.ssid == network.ssid; });
        rows.append(row);
    }
    return rows;
}

bool TrustedNetworksModel::showNearby() const { return wifi_.isLocationAuthorized() && wifi_.isOnWiFi(); }

bool TrustedNetworksModel::isLocked() const { return lock_.isLockActive(); }

void TrustedNetworksModel::setManualSSID(const QString& text) {
    // Returning on an equal text stops a bound field from looping through changed(). A new text
    // drops the old error, which spoke of the earlier one.
    if (manualSSID_ == text) return;
    manualSSID_ = text;
    if (manualState_.kind == FieldState::Kind::error) manualState_ = FieldState::normal();
    emit changed();
}

// The lock only covers the stored state, so an earlier error shows again after unlocking.
FieldState TrustedNetworksModel::manualState() const { return isLocked() ? FieldState::disabled() : manualState_; }

bool TrustedNetworksModel::canAddHidden() const { return !isLocked() && !trimmed(manualSSID_).isEmpty(); }

void TrustedNetworksModel::start() {
    // Another page showing the model already (the popover's beside the
    // window's, or the page rebuilt for a language) joins the visit under way.
    if (++viewers_ > 1) return;
    running_ = true;
    // Each visit starts afresh and owns the one scan loop.
    const uint64_t visit = ++visit_;
    trusted_.clear();
    nearby_.clear();
    isLoading_ = true;
    errorMessage_.clear();
    hasScannedOnce_ = false;
    manualSSID_.clear();
    manualState_ = FieldState::normal();
    emit changed();
    QPointer<TrustedNetworksModel> self(this);
    calls_.getTrustedNetworks([self, visit](DaemonResult<std::vector<TrustedNetworkInfo>> result) {
        // With a first start() the visit is 1, stop() makes it 2 and the next start() 3, so an
        // answer still under way for visit 1 no longer matches and is dropped.
        if (!self || visit != self->visit_) return;
        if (result.ok()) {
            self->trusted_ = result.value();
        } else {
            self->errorMessage_ = result.error().errorDescription();
        }
        self->isLoading_ = false;
        emit self->changed();
        // Runs after a failed load too, since the nearby scan does not need the trusted list.
        self->scanPass(visit);
    });
}

void TrustedNetworksModel::stop() {
    // A stop() without a matching start() is ignored, which keeps the count from going negative
    // and swallowing a later start().
    if (viewers_ == 0) return;
    if (--viewers_ > 0) return;  // still shown elsewhere: the scans go on
    running_ = false;
    // Cancelling the task below ends only a waiting pass; the new number also turns away a load or
    // scan that has yet to answer.
    ++visit_;
    nextScan_.cancel();
}

// One turn of the scan loop. The next turn is scheduled only after this one has answered, so scans
// of a visit do not overlap and the interval adds to the scan time: a 3 s scan puts the starts 23
// s apart.
void TrustedNetworksModel::scanPass(uint64_t visit) {
    QPointer<TrustedNetworksModel> self(this);
    auto current = [self, visit] { return self && self->running_ && self->visit_ == visit; };
    auto afterPass = [self, visit, current] {
        if (!current()) return;
        // Set after the first pass even when scanning was not possible, so it means that a pass
        // has finished, not that networks were found.
        if (!self->hasScannedOnce_) {
            self->hasScannedOnce_ = true;
            emit self->changed();
        }
        self->nextScan_ = self->scheduler_.schedule(scanInterval, [self, visit, current] {
            if (current()) self->scanPass(visit);
        });
    };
    // The loop keeps ticking without a scan, so once location is granted and Wi-Fi is on, the next
    // pass picks it up by itself.
    if (!showNearby()) {
        afterPass();
        return;
    }
    wifi_.scanForNearbyNetworks([self, afterPass, current](std::vector<NearbyNetwork> found) {
        if (!current()) return;
        // Announces only a real difference, so an unchanged scan does not make the page rebuild
        // its rows.
        if (found != self->nearby_) {
            self->nearby_ = std::move(found);
            emit self->changed();
        }
        afterPass();
    });
}

// Unlike start(), leaves the old list in place while loading and after a failure, and does not
// touch the scan loop.
void TrustedNetworksModel::loadTrustedNetworks() {
    isLoading_ = true;
    errorMessage_.clear();
    emit changed();
    QPointer<TrustedNetworksModel> self(this);
    calls_.getTrustedNetworks([self](DaemonResult<std::vector<TrustedNetworkInfo>> result) {
        if (!self) return;
        if (result.ok()) {
            self->trusted_ = result.value();
        } else {
            self->errorMessage_ = result.error().errorDescription();
        }
        self->isLoading_ = false;
        emit self->changed();
    });
}

// Shared path of the edits, which differ only in the call they hand in. That call runs before
// change() returns, so callers may capture this; the acknowledgement can come later and therefore
// goes through the QPointer.
void TrustedNetworksModel::change(std::function<void(TrustedNetworkCalls::AckDone)> call) {
    if (isLocked()) return;
    if (!errorMessage_.isEmpty()) {
        errorMessage_.clear();
        emit changed();
    }
    QPointer<TrustedNetworksModel> self(this);
    call([self](DaemonAck result) {
        if (!self) return;
        if (result.ok()) {
            self->loadTrustedNetworks();
        } else {
            self->errorMessage_ = result.error().errorDescription();
            emit self->changed();
        }
    });
}

void TrustedNetworksModel::trustNetwork(const QString& ssid) {
    change([this, ssid](auto done) { calls_.addTrustedNetwork(ssid, std::nullopt, std::move(done)); });
}

void TrustedNetworksModel::removeNetwork(const QString& ssid) {
    change([this, ssid](auto done) { calls_.removeTrustedNetwork(ssid, std::move(done)); });
}

void TrustedNetworksModel::toggleNetwork(const QString& ssid, bool enabled) {
    change([this, ssid, enabled](auto done) { calls_.setTrustedNetworkEnabled(ssid, enabled, std::move(done)); });
}

void TrustedNetworksModel::confirmNetwork(const QString& ssid, const QString& accessPoint) {
    if (!lock_.isEnabled()) return;
    if (isLocked()) {
        // Nothing is remembered across the unlock: the user confirms again afterwards, and the
        // checks below then run against the network of that moment.
        lock_.requestUnlock();
        return;
    }
    // What is confirmed is the access point the row showed: not another one
    // the computer has moved to since.
    const std::optional<QString> current = wifi_.currentSSID();
    const std::optional<QString> bssid = wifi_.currentBSSID();
    // An absent current SSID also ends here, because an empty optional compares unequal to any
    // name.
    if (accessPoint.isEmpty() || current != ssid || !bssid || bssid->compare(accessPoint, Qt::CaseInsensitive) != 0) {
        errorMessage_ = QStringLiteral(
            QT_TRANSLATE_NOOP("Ferrow", "This computer is no longer on the access point shown. "
                                        "Check the one it is on and confirm again."));
        emit changed();
        return;
    }
    // Rows offer this only for enabled networks, so the call usually repeats a setting that
    // already holds; it is sent for the access point the daemon stores with it.
    change([this, ssid](auto done) { calls_.setTrustedNetworkEnabled(ssid, true, std::move(done)); });
}

void TrustedNetworksModel::addHiddenNetwork() {
    if (isLocked()) return;
    auto outcome = validateHiddenName(manualSSID_, trusted_);
    // On an error the typed text stays in the field for correction, and nothing is sent.
    if (auto* state = std::get_if<FieldState>(&outcome)) {
        manualState_ = *state;
        emit changed();
        return;
    }
    manualState_ = FieldState::normal();
    const QString name = std::get<QString>(outcome);
    // Sends the validated name, not the raw text: " Cafe " goes out as "Cafe".
    trustNetwork(name);
    manualSSID_.clear();
    emit changed();
    emit manualFieldDone();
}

void TrustedNetworksModel::requestLocationPermission() { wifi_.requestLocationPermission(); }

}  // namespace ferrow::app
