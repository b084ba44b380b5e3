#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/foundation/BackgroundWork.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/system/VpnConnectionStatus.h"
#include "platform/Logger.h"

namespace ferrow::app {

class ConnectionStatusSource;

// Whether the DNS proxy's process runs and answers, and whether its unit
// file is in place. The running proxy renews proxy-status.json every two
// seconds, so a file that has not changed for `staleAfter` belongs to a
// proxy that does not answer. Where the service manager answers for the
// proxy's unit, the unit's ActiveState says whether the process runs
// (active or reloading): not active is stopped; active with a file that
// exists and has gone stale is not answering (frozen); a missing file says
// nothing there. Until the unit answers, the file decides: fresh is running;
// stale or missing is not answering while `processFound` last found the
// proxy's process, stopped otherwise. That scan reads other processes'
// command lines, which can wait for as long as another process holds its
// memory locked: it runs off the main thread (`scanExecutor`), one at a
// time, started by a look that needs it, and its result is taken on the
// main thread: at once when it changes the last answer, else at the next
// look (so a scan that finds what the last one found wakes nobody); a scan
// that has not returned leaves the last result standing and no other
// starts. At the first look the file's age comes from
// its modification time (a time ahead of the wall clock is not fresh: that
// clock is behind); after that from the application's clock between the
// changes seen, looked for every `lookInterval`; a unit that becomes active
// does not count as a change: a process seen to start (its unit turning
// active after it was not, or the process found after a scan found it gone)
// is starting, not frozen, until its file changes (running) or
// `startGrace` has passed (not answering: a file renewed before the start
// may be the old process's).
// Each look also looks at `unitFile` (when given): its appearance, removal
// or replacement is reported by unitFileChanged(). Main thread only.
class ProxyLiveness : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    enum class State { running, starting, notAnswering, stopped };

    struct Options {
        std::filesystem::path statusFile;
        Clock::Duration staleAfter;
        Clock::Duration lookInterval = std::chrono::seconds(1);
        // How long a process seen to start (its unit turning active, or it
        // found again after it was found gone) may take to renew its file.
        Clock::Duration startGrace = std::chrono::seconds(5);
        WallClock wallClock = [] { return std::chrono::system_clock::now(); };
        // Whether the proxy's process is there (asked only while the file is
        // stale and the unit has not answered); null: never found. Blocking:
        // run by `scanExecutor`.
        std::function<bool()> processFound;
        // Where a scan runs; by default on a thread of its own (a stuck scan
        // holds no thread another part of the application waits for).
        BackgroundWork::Executor scanExecutor = ownThread();
        // The proxy's unit file; empty: not looked at.
        std::filesystem::path unitFile;
    };

    // Looks at the files at once. `unitStatus` may be null (no service
    // manager to ask).
    ProxyLiveness(Options options, Scheduler& scheduler, ConnectionStatusSource* unitStatus, platform::Logger logger,
                  QObject* parent = nullptr);
    ~ProxyLiveness() override;

    State state() const { return state_; }
    // Running, or started and within its grace.
    bool isRunning() const { return state_ == State::running || state_ == State::starting; }
    // The unit's state has answered: it decides whether the process runs.
    bool followsUnit() const { return followsUnit_; }
    // Looks at the files now.
    void refresh();
    // A scan for the proxy's process has started and its answer is still to
    // be taken (an answer that changes nothing waits for the next look
    // without counting as one still to be taken).
    bool isScanning() const;

    // Runs each job on a new thread, detached.
    static BackgroundWork::Executor ownThread();

    static const char* name(State state);

    // What identifies one version of a file.
    struct Look {
        bool exists = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNs = 0;
        // The inode's change time: a rename away and back moves it, which
        // leaves everything else as it was.
        int64_t changedNs = 0;
        bool operator==(const Look&) const = default;
    };
    // The unit file as it is now.
    Look unitFileNow() const;
    // A check of the installation that began with the unit file as
    // `before` has ended: a change since it began is reported at the next
    // look, even one that a change back before that look would hide (gone
    // and put back).
    void unitFileChecked(const Look& before);

signals:
    // After state() changed; isRunningChanged() too when isRunning() did.
    void stateChanged();
    void isRunningChanged();
    // The unit file appeared, went or was replaced.
    void unitFileChanged();

private:
    static Look lookAt(const std::filesystem::path& file);
    void firstLook();
    void scheduleLook();
    void lookAtUnitFile();
    void unitChanged(VpnConnectionStatus status);
    State current() const;
    // A start seen and its grace not passed.
    bool isStarting() const;
    void started(const char* how);
    bool isFresh() const;
    // The state hangs on whether the process is there.
    bool needsProcess() const;
    // Starts a scan for the process when the state hangs on it and none runs.
    void scanIfNeeded();
    // Takes the answer of the scan under way if it has returned.
    void takeScan();
    void scanned(bool found);
    // Sets the current state; `reason` (null: what the status file says) is logged with a change.
    void decide(const char* reason);
    void setState(State state, const char* reason);

    Options options_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    Look look_;
    Look unitFileLook_;
    // When the last change of the file was seen (or, at the first look, made).
    Clock::TimePoint changed_;
    State state_ = State::stopped;
    bool followsUnit_ = false;
    bool unitActive_ = false;
    ScheduledTask nextLook_;
    std::unique_ptr<QObject> unitObserver_;
    // The answer of a scan: none yet, or whether it found the process.
    // Written once by the scan, read on the main thread.
    enum class ScanAnswer : int { none, found, notFound };
    // The last scan's answer, and one under way since `scanStarted_`.
    bool processFound_ = false;
    // The last scan found the process gone, or the unit said it is not
    // active: the next sign of a process is a start.
    bool seenGone_ = false;
    // A start seen at `startedAt_`, its file not changed since.
    bool starting_ = false;
    Clock::TimePoint startedAt_;
    bool scanning_ = false;
    std::shared_ptr<std::atomic<ScanAnswer>> scanAnswer_;
    // processFound_ when the scan under way started.
    bool scanHolding_ = false;
    bool slowScanLogged_ = false;
    Clock::TimePoint scanStarted_;
    // Expires with this object: a scan that returns later is dropped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ferrow::app
