/*
 * Works out whether the DNS proxy's process runs and answers, from changes of its status file, its
 * unit's state where a source is given, and a process scan where the file is stale and no unit has
 * answered. A repeating look calls refresh, while unit reports and scan answers come in between;
 * each updates its fields and ends in decide, which derives the state through current() and
 * announces a change through setState. Ages are measured on the scheduler's clock, with the wall
 * clock used only for the first look.
 */
#include "app/core/system/ProxyLiveness.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>
#include <thread>

#include "app/core/system/ConnectionStatusSource.h"

namespace ferrow::app {

namespace {

const char* describe(ProxyLiveness::State state) {
    switch (state) {
        case ProxyLiveness::State::running: return "running";
        case ProxyLiveness::State::starting: return "starting";
        case ProxyLiveness::State::notAnswering: return "not answering";
        case ProxyLiveness::State::stopped: return "not running";
    }
    return "";
}

}  // namespace

// The first look comes before observing, so a state is in place when the unit's first answer
// arrives.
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

// A scan still running is not waited for: its answer goes into a holder it shares, and the posted
// call finds this object gone.
ProxyLiveness::~ProxyLiveness() { nextLook_.cancel(); }

// One detached thread per job, so a job that blocks holds up nothing else. The function a job
// returns runs on that thread too, so it has to post itself to the main thread if it needs it.
BackgroundWork::Executor ProxyLiveness::ownThread() {
    return [](BackgroundWork::Job job) { std::thread([job = std::move(job)] { job()(); }).detach(); };
}

const char* ProxyLiveness::name(State state) {
    switch (state) {
        case State::running: return "running";
        case State::starting: return "starting";
        case State::notAnswering: return "notAnswering";
        case State::stopped: return "stopped";
    }
    return "";
}

// Two looks are equal only if device, inode, size and both times match, so a file replaced by
// another of the same size still counts as changed. A file that cannot be read by stat gives the
// default Look, as a missing one does.
ProxyLiveness::Look ProxyLiveness::lookAt(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

void ProxyLiveness::firstLook() {
    look_ = lookAt(options_.statusFile);
    if (!options_.unitFile.empty()) unitFileLook_ = lookAt(options_.unitFile);
    const Clock::TimePoint now = scheduler_.clock().now();
    // One tick past the limit, because isFresh still accepts an age equal to it: with a limit of
    // 10 ticks this is now - 11, which is stale.
    const Clock::TimePoint stale = now - options_.staleAfter - Clock::Duration(1);
    const int64_t wallNow =
        std::chrono::duration_cast<std::chrono::nanoseconds>(options_.wallClock().time_since_epoch()).count();
    if (!look_.exists) {
        changed_ = stale;
        state_ = current();
        logger_.info("DNS proxy %s: no status file at %s", describe(state_), options_.statusFile.c_str());
    } else if (look_.modifiedNs > wallNow) {
        // A time stamp ahead of the wall clock says nothing of when the file
        // was renewed (this clock is behind, or the file was stamped by
        // hand): not fresh. A running proxy renews it within two seconds,
        // which shows.
        changed_ = stale;
        state_ = current();
        logger_.info("DNS proxy %s: its status file's time is %lld ms ahead of this clock", describe(state_),
                     static_cast<long long>((look_.modifiedNs - wallNow) / 1'000'000));
    } else {
        // The file's time is wall time and cannot be compared with the scheduler's clock, so only
        // the age is carried over: renewed 3 s ago becomes now - 3 s.
        const auto age =
            std::chrono::duration_cast<Clock::Duration>(std::chrono::nanoseconds(wallNow - look_.modifiedNs));
        changed_ = now - age;
        state_ = current();
        logger_.info("DNS proxy %s: its status file was renewed %lld ms ago", describe(state_),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(age).count()));
    }
    scanIfNeeded();
    scheduleLook();
}

// Each look schedules the next after it has finished, so looks do not overlap; cancelling first
// keeps a single one pending.
void ProxyLiveness::scheduleLook() {
    nextLook_.cancel();
    QPointer<ProxyLiveness> self(this);
    nextLook_ = scheduler_.schedule(options_.lookInterval, [self] {
        if (!self) return;
        self->refresh();
        self->scheduleLook();
    });
}

void ProxyLiveness::refresh() {
    const Look look = lookAt(options_.statusFile);
    if (!(look == look_)) {
        look_ = look;
        // A file that vanished is no renewal: changed_ keeps its time, and isFresh fails because
        // the file does not exist.
        if (look.exists) {
            changed_ = scheduler_.clock().now();
            // It has answered.
            starting_ = false;
        }
    }
    // Runs even when the file is unchanged, since time alone can make it stale or end a start's
    // grace.
    decide(nullptr);
    scanIfNeeded();
    lookAtUnitFile();
}

// Keeps to one scan at a time. An answer already waiting is taken first, so that a new scan can
// start in the same call.
void ProxyLiveness::scanIfNeeded() {
    if (!options_.processFound) return;
    const Clock::TimePoint now = scheduler_.clock().now();
    takeScan();
    if (scanning_) {
        if (!slowScanLogged_ && now - scanStarted_ >= std::chrono::seconds(5)) {
            slowScanLogged_ = true;
            logger_.error("DNS proxy's process scan has not returned for 5 s (a process's command line cannot be "
                          "read now): its last answer stands");
        }
        return;
    }
    if (!needsProcess()) {
        // The next stale spell asks afresh.
        processFound_ = false;
        return;
    }
    scanning_ = true;
    slowScanLogged_ = false;
    scanStarted_ = now;
    // Each scan has its own holder, shared with the worker, which can therefore still store its
    // answer after this object is gone.
    auto answer = std::make_shared<std::atomic<ScanAnswer>>(ScanAnswer::none);
    scanAnswer_ = answer;
    QPointer<ProxyLiveness> self(this);
    std::weak_ptr<void> alive = alive_;
    // What the state holds now: an answer that says the same waits for the next look.
    const bool holding = processFound_;
    scanHolding_ = holding;
    options_.scanExecutor([work = options_.processFound, answer, holding, self, alive]() -> std::function<void()> {
        const bool found = work();
        answer->store(found ? ScanAnswer::found : ScanAnswer::notFound);
        // Nothing would change, so the main thread is not woken; the next look collects the answer
        // through takeScan.
        if (found == holding) return [] {};
        return [self, alive] {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            QMetaObject::invokeMethod(
                app,
                [self, alive] {
                    if (alive.lock() && self) self->takeScan();
                },
                Qt::QueuedConnection);
        };
    });
}

// An answer that agrees with the state no longer counts as scanning, though not yet collected. One
// that differs does, until takeScan has applied it.
bool ProxyLiveness::isScanning() const {
    if (!scanning_ || !scanAnswer_) return false;
    const ScanAnswer answer = scanAnswer_->load();
    return answer == ScanAnswer::none || (answer == ScanAnswer::found) != scanHolding_;
}

void ProxyLiveness::takeScan() {
    if (!scanning_ || !scanAnswer_) return;
    const ScanAnswer answer = scanAnswer_->load();
    if (answer == ScanAnswer::none) return;
    scanAnswer_.reset();
    scanned(answer == ScanAnswer::found);
}

void ProxyLiveness::scanned(bool found) {
    scanning_ = false;
    if (slowScanLogged_) logger_.info("DNS proxy's process scan returned (the process %s)", found ? "is there" : "is not there");
    // Meanwhile the file or the unit may have answered.
    const bool present = found && needsProcess();
    // Only a process that an earlier scan missed counts as started. Not found, then found: it is
    // starting. Found by the very first scan: it may have run for long, so it gets no grace.
    if (present && !processFound_ && seenGone_) started("its process is there again");
    if (needsProcess()) seenGone_ = !found;
    processFound_ = present;
    decide(nullptr);
}

void ProxyLiveness::started(const char* how) {
    starting_ = true;
    startedAt_ = scheduler_.clock().now();
    logger_.info("DNS proxy started: %s; it has %lld ms to renew its status file", how,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(options_.startGrace).count()));
}

// starting_ itself stays set when the grace runs out; current() reads that difference as not
// answering.
bool ProxyLiveness::isStarting() const {
    return starting_ && scheduler_.clock().now() - startedAt_ <= options_.startGrace;
}

bool ProxyLiveness::isFresh() const {
    return look_.exists && scheduler_.clock().now() - changed_ <= options_.staleAfter;
}

bool ProxyLiveness::needsProcess() const { return !followsUnit_ && !isFresh(); }

ProxyLiveness::Look ProxyLiveness::unitFileNow() const {
    return options_.unitFile.empty() ? Look{} : lookAt(options_.unitFile);
}

// Closes a check of the unit file: the caller takes unitFileNow() before it and passes that look
// here afterwards. The made-up look has a size of -1, which matches neither a real file nor a
// missing one.
void ProxyLiveness::unitFileChecked(const Look& before) {
    if (options_.unitFile.empty()) return;
    // Changed while the check ran: what it read is not known, so the next
    // look reports a change whatever it finds.
    const Look now = lookAt(options_.unitFile);
    unitFileLook_ = now == before ? before : Look{true, ~uint64_t{0}, ~uint64_t{0}, -1, -1, -1};
}

void ProxyLiveness::lookAtUnitFile() {
    if (options_.unitFile.empty()) return;
    const Look look = lookAt(options_.unitFile);
    if (look == unitFileLook_) return;
    const bool existed = unitFileLook_.exists;
    // Stored before the signal, so that a slot calling unitFileChecked has the last word.
    unitFileLook_ = look;
    logger_.info("DNS proxy's unit file %s: %s", !look.exists ? "is gone" : existed ? "was replaced" : "is in place",
                 options_.unitFile.c_str());
    emit unitFileChanged();
}

// From the first report on, the unit decides whether the process is there and no scan is started.
// That first report is not taken as a start, because an active unit may have been running for
// long; inactive and then active again is one.
void ProxyLiveness::unitChanged(VpnConnectionStatus status) {
    const bool answeredBefore = followsUnit_;
    if (!followsUnit_) {
        followsUnit_ = true;
        logger_.info("DNS proxy followed through its unit's state");
    }
    const bool active = status == VpnConnectionStatus::connected || status == VpnConnectionStatus::reasserting;
    // A process started since the last answer renews the file within two
    // seconds: starting, not frozen, until it has or its grace has passed.
    if (active && !unitActive_ && answeredBefore) started("its unit is active again");
    if (!active) starting_ = false;
    unitActive_ = active;
    decide(active ? "its unit is active" : "its unit is not active");
}

ProxyLiveness::State ProxyLiveness::current() const {
    const bool fresh = isFresh();
    if (followsUnit_) {
        // The unit says whether the process is there; a file that went stale says it is stuck.
        if (!unitActive_) return State::stopped;
        // A missing file says nothing.
        if (!look_.exists) return State::running;
        // Started and its file not changed since (a fresh one may be the
        // old process's): starting for its grace, then not answering.
        if (starting_) return isStarting() ? State::starting : State::notAnswering;
        return fresh ? State::running : State::notAnswering;
    }
    // Without the unit, a start counts only while the scan's last answer is that the process is
    // there; otherwise the file's freshness decides.
    if (starting_ && processFound_) return isStarting() ? State::starting : State::notAnswering;
    if (fresh) return State::running;
    return processFound_ ? State::notAnswering : State::stopped;
}

// Without a reason from the caller, one is derived from the new state; it is logged only if the
// state really changes.
void ProxyLiveness::decide(const char* reason) {
    const State state = current();
    if (!reason) {
        reason = state == State::running    ? "its status file changed"
                 : state == State::starting ? "it has started and not renewed its status file yet"
                 : !look_.exists            ? "its status file is gone"
                                          : "its status file has not changed for too long";
    }
    setState(state, reason);
}

void ProxyLiveness::setState(State state, const char* reason) {
    if (state_ == state) return;
    // Taken before state_ changes, so a move between two states that count alike for isRunning()
    // emits stateChanged alone.
    const bool wasRunning = isRunning();
    state_ = state;
    logger_.info("DNS proxy %s: %s", describe(state), reason);
    emit stateChanged();
    if (wasRunning != isRunning()) emit isRunningChanged();
}

}  // namespace ferrow::app
