#include "app/core/system/ProxyLiveness.h"

#include <sys/stat.h>

#include <QPointer>

#include "app/core/system/ConnectionStatusSource.h"

namespace ferrow::app {

ProxyLiveness::ProxyLiveness(Options options, Scheduler& scheduler, ConnectionStatusSource* unitStatus,
                             platform::Logger logger, QObject* parent)
    : QObject(parent), options_(std::move(options)), scheduler_(scheduler), logger_(std::move(logger)) {
    firstLook();
    if (unitStatus) {
        QPointer<ProxyLiveness> self(this);
        unitObserver_ = unitStatus->observe([self](VpnConnectionStatus status) {
            if (self) self->unitChanged(status);
        });
    }
}

ProxyLiveness::~ProxyLiveness() { nextLook_.cancel(); }

ProxyLiveness::Look ProxyLiveness::lookAtFile() const {
    struct stat info {};
    if (::stat(options_.statusFile.c_str(), &info) != 0) return {};
    return {true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void ProxyLiveness::firstLook() {
    look_ = lookAtFile();
    const Clock::TimePoint now = scheduler_.clock().now();
    if (!look_.exists) {
        changed_ = now - options_.staleAfter - Clock::Duration(1);
        running_ = false;
        logger_.info("DNS proxy not running: no status file at %s", options_.statusFile.c_str());
        return scheduleLook();
    }
    const int64_t wallNow =
        std::chrono::duration_cast<std::chrono::nanoseconds>(options_.wallClock().time_since_epoch()).count();
    // A time stamp ahead of the wall clock says nothing of when the file was
    // renewed (this clock is behind, or the file was stamped by hand): not
    // fresh. A running proxy renews it within two seconds, which shows.
    if (look_.modifiedNs > wallNow) {
        changed_ = now - options_.staleAfter - Clock::Duration(1);
        running_ = false;
        logger_.info("DNS proxy not running: its status file's time is %lld ms ahead of this clock",
                     static_cast<long long>((look_.modifiedNs - wallNow) / 1'000'000));
        return scheduleLook();
    }
    const auto age = std::chrono::duration_cast<Clock::Duration>(std::chrono::nanoseconds(wallNow - look_.modifiedNs));
    changed_ = now - age;
    running_ = age <= options_.staleAfter;
    logger_.info("DNS proxy %s: its status file was renewed %lld ms ago", running_ ? "running" : "not running",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(age).count()));
    scheduleLook();
}

void ProxyLiveness::scheduleLook() {
    nextLook_.cancel();
    if (followsUnit_) return;
    QPointer<ProxyLiveness> self(this);
    nextLook_ = scheduler_.schedule(options_.lookInterval, [self] {
        if (!self) return;
        self->refresh();
        self->scheduleLook();
    });
}

void ProxyLiveness::refresh() {
    if (followsUnit_) return;
    const Look look = lookAtFile();
    const Clock::TimePoint now = scheduler_.clock().now();
    if (!(look == look_)) {
        look_ = look;
        if (look.exists) changed_ = now;
    }
    if (!look_.exists) return setRunning(false, "its status file is gone");
    setRunning(now - changed_ <= options_.staleAfter,
               running_ ? "its status file has not changed for too long" : "its status file changed");
}

void ProxyLiveness::unitChanged(VpnConnectionStatus status) {
    if (!followsUnit_) {
        followsUnit_ = true;
        nextLook_.cancel();
        logger_.info("DNS proxy followed through its unit's state");
    }
    const bool running = status == VpnConnectionStatus::connected || status == VpnConnectionStatus::reasserting;
    setRunning(running, running ? "its unit is active" : "its unit is not active");
}

void ProxyLiveness::setRunning(bool running, const char* reason) {
    if (running_ == running) return;
    running_ = running;
    logger_.info("DNS proxy %s: %s", running ? "running" : "not running", reason);
    emit isRunningChanged();
}

}  // namespace ferrow::app
