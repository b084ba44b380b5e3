#include "app/core/settings/SwitchingComponents.h"

#include <QPointer>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

namespace {

const QString running = QStringLiteral("running");
const QString standby = QStringLiteral("installed");

}  // namespace

SwitchingComponents::SwitchingComponents(const ProtectionSwitch& protectionSwitch, Scheduler& scheduler,
                                         std::function<Readings()> read, QObject* parent)
    : QObject(parent), switch_(protectionSwitch), scheduler_(scheduler), read_(std::move(read)) {
    connect(&switch_, &ProtectionSwitch::changed, this, &SwitchingComponents::switchChanged);
}

SwitchingComponents::~SwitchingComponents() { settleTimer_.cancel(); }

QString SwitchingComponents::shown(const std::optional<QString>& from, const QString& reading) const {
    if (!from) return reading;
    return change_ == ProtectionSwitch::Change::enabling ? QStringLiteral("starting") : QStringLiteral("stopping");
}

void SwitchingComponents::switchChanged() {
    const ProtectionSwitch::Change change = switch_.change();
    if (change != ProtectionSwitch::Change::none && (change_ == ProtectionSwitch::Change::none || ended_)) {
        // Pressed: the parts it moves are the ones on the side it leaves.
        settleTimer_.cancel();
        const Readings now = read_();
        const QString& leaves = change == ProtectionSwitch::Change::enabling ? standby : running;
        change_ = change;
        ended_ = false;
        repairAtPress_ = isMoving() ? repairAtPress_ : now.needsRepair;
        dnsFrom_ = now.dnsProxy == leaves ? std::optional<QString>(now.dnsProxy) : std::nullopt;
        filterFrom_ = now.contentFilter == leaves ? std::optional<QString>(now.contentFilter) : std::nullopt;
        if (!isMoving()) change_ = ProtectionSwitch::Change::none;
        emit changed();
        return;
    }
    if (change != ProtectionSwitch::Change::none || change_ == ProtectionSwitch::Change::none || ended_) return;
    // Ended: in the same turn as every other surface.
    ended_ = true;
    if (settle(read_())) {
        QPointer<SwitchingComponents> self(this);
        settleTimer_ = scheduler_.schedule(settleAfter, [self] {
            if (!self || !self->isMoving()) return;
            self->clear();
            emit self->changed();
        });
    }
    emit changed();
}

void SwitchingComponents::readingsChanged() {
    if (!ended_ || !isMoving()) return;
    const bool dns = dnsFrom_.has_value();
    const bool filter = filterFrom_.has_value();
    settle(read_());
    if (dns != dnsFrom_.has_value() || filter != filterFrom_.has_value()) emit changed();
}

bool SwitchingComponents::settle(const Readings& now) {
    if (dnsFrom_ && *dnsFrom_ != now.dnsProxy) dnsFrom_.reset();
    if (filterFrom_ && *filterFrom_ != now.contentFilter) filterFrom_.reset();
    if (isMoving()) return true;
    clear();
    return false;
}

void SwitchingComponents::clear() {
    settleTimer_.cancel();
    dnsFrom_.reset();
    filterFrom_.reset();
    change_ = ProtectionSwitch::Change::none;
    ended_ = false;
}

}  // namespace ferrow::app
