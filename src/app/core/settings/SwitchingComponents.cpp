#include "app/core/settings/SwitchingComponents.h"

#include <QStringList>

#include "app/core/foundation/Scheduler.h"
#include "app/core/system/NEManagerOrchestrator.h"

namespace ferrow::app {

SwitchingComponents::SwitchingComponents(const ProtectionSwitch& protectionSwitch,
                                         const NEManagerOrchestrator* orchestrator, Scheduler& scheduler,
                                         std::function<Readings()> read, QObject* parent)
    : QObject(parent), switch_(protectionSwitch), orchestrator_(orchestrator), scheduler_(scheduler),
      read_(std::move(read)) {
    connect(&switch_, &ProtectionSwitch::changed, this, &SwitchingComponents::switchChanged);
    if (orchestrator) {
        connect(orchestrator, &NEManagerOrchestrator::isTogglingChanged, this, &SwitchingComponents::followUpChanged);
    }
}

SwitchingComponents::~SwitchingComponents() { settleTimer_.cancel(); }

bool SwitchingComponents::moves(ProtectionSwitch::Change change, const QString& reading, bool configured) {
    if (change == ProtectionSwitch::Change::none) return false;
    // Nothing to start or stop: not there, or not looked at yet.
    static const QStringList absent = {QStringLiteral("checking"), QStringLiteral("notInstalled"),
                                       QStringLiteral("missing"), QStringLiteral("pending")};
    if (absent.contains(reading)) return false;
    const bool pausing = change == ProtectionSwitch::Change::pausing;
    // Its configuration already where the switch takes it: the switch does not touch it.
    if (configured != pausing) return false;
    // Already on the side the switch goes to: switching its configuration changes nothing shown.
    return reading != (pausing ? QStringLiteral("installed") : QStringLiteral("running"));
}

QString SwitchingComponents::shown(bool moving, const QString& reading) const {
    if (!moving) return reading;
    return change_ == ProtectionSwitch::Change::enabling ? QStringLiteral("starting") : QStringLiteral("stopping");
}

void SwitchingComponents::switchChanged() {
    const ProtectionSwitch::Change change = switch_.change();
    if (change != ProtectionSwitch::Change::none && (change_ == ProtectionSwitch::Change::none || ended_)) {
        // Pressed: what it moves is what its configurations' switch changes.
        clear();
        const Readings now = read_();
        change_ = change;
        filteringAtPress_ = change == ProtectionSwitch::Change::pausing;
        repairAtPress_ = now.needsRepair;
        dnsMoving_ = moves(change, now.dnsProxy, now.dnsProxyConfigured);
        filterMoving_ = moves(change, now.contentFilter, now.contentFilterConfigured);
        if (!isMoving()) change_ = ProtectionSwitch::Change::none;
        emit changed();
        return;
    }
    if (change != ProtectionSwitch::Change::none || change_ == ProtectionSwitch::Change::none || ended_) return;
    // Ended: in the same turn as every other surface.
    if (switch_.filteringEnabled() == filteringAtPress_) {
        // Refused: nothing moves.
        clear();
        emit changed();
        return;
    }
    ended_ = true;
    // A switch of the configurations still running now is the follow-up too.
    followUpSeen_ = orchestrator_ && orchestrator_->isToggling();
    // A part whose configuration has followed already shows its reading now.
    const Readings now = read_();
    const bool target = change_ == ProtectionSwitch::Change::enabling;
    if (dnsMoving_ && now.dnsProxyConfigured == target) dnsMoving_ = false;
    if (filterMoving_ && now.contentFilterConfigured == target) filterMoving_ = false;
    if (!isMoving()) {
        clear();
    } else {
        QPointer<SwitchingComponents> self(this);
        settleTimer_ = scheduler_.schedule(settleAfter, [self] {
            if (!self || !self->isMoving()) return;
            self->clear();
            emit self->changed();
        });
    }
    emit changed();
}

void SwitchingComponents::followUpChanged() {
    if (!ended_ || !isMoving() || !orchestrator_) return;
    if (orchestrator_->isToggling()) {
        followUpSeen_ = true;
        return;
    }
    if (!followUpSeen_) return;
    // The configurations' switch after the end is over: a part whose
    // configuration did not follow was not moved, and shows its reading now;
    // one whose configuration followed shows its reading from the next turn
    // on, once the application state has taken it.
    const Readings now = read_();
    const bool target = change_ == ProtectionSwitch::Change::enabling;
    const bool dns = dnsMoving_;
    const bool filter = filterMoving_;
    if (dnsMoving_ && now.dnsProxyConfigured != target) dnsMoving_ = false;
    if (filterMoving_ && now.contentFilterConfigured != target) filterMoving_ = false;
    settleNextTurn(dnsMoving_, filterMoving_);
    if (!isMoving()) clear();
    if (dns != dnsMoving_ || filter != filterMoving_) emit changed();
}

bool SwitchingComponents::arrived(ProtectionSwitch::Change change, const QString& reading) {
    // No longer on the side the switch leaves.
    if (change == ProtectionSwitch::Change::pausing) {
        return reading != QLatin1String("running") && reading != QLatin1String("starting");
    }
    return reading != QLatin1String("installed");
}

void SwitchingComponents::readingsChanged() {
    if (!ended_ || !isMoving()) return;
    // A moved part shows its reading once its configuration has followed
    // and its reading has left the side it was on (a unit still stopping
    // reads as running for a while after its configuration went off).
    const Readings now = read_();
    const bool target = change_ == ProtectionSwitch::Change::enabling;
    const bool dns = dnsMoving_ && now.dnsProxyConfigured == target && arrived(change_, now.dnsProxy);
    const bool filter = filterMoving_ && now.contentFilterConfigured == target && arrived(change_, now.contentFilter);
    if (!dns && !filter) return;
    if (dns) dnsMoving_ = false;
    if (filter) filterMoving_ = false;
    if (!isMoving()) clear();
    emit changed();
}

void SwitchingComponents::settleNextTurn(bool dns, bool filter) {
    if (!dns && !filter) return;
    QPointer<SwitchingComponents> self(this);
    const ProtectionSwitch::Change change = change_;
    scheduler_.schedule(std::chrono::milliseconds(0), [self, dns, filter, change] {
        if (!self || !self->ended_ || self->change_ != change) return;
        const bool wasMoving = self->isMoving();
        if (dns) self->dnsMoving_ = false;
        if (filter) self->filterMoving_ = false;
        if (!self->isMoving()) self->clear();
        if (wasMoving) emit self->changed();
    });
}

void SwitchingComponents::clear() {
    settleTimer_.cancel();
    dnsMoving_ = false;
    filterMoving_ = false;
    change_ = ProtectionSwitch::Change::none;
    ended_ = false;
    followUpSeen_ = false;
}

}  // namespace ferrow::app
