#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/system/VpnConnectionStatus.h"
#include "platform/Logger.h"

namespace ferrow::app {

class ConnectionStatusSource;

// Whether the DNS proxy's process runs. Where the service manager answers
// for the proxy's unit, the unit's ActiveState says so (active or reloading:
// running). Until it answers, proxy-status.json does: the running proxy
// renews it every two seconds, so a file that is missing or has not changed
// for `staleAfter` belongs to a proxy that does not run. At the first look
// the file's age comes from its modification time (a time ahead of the
// wall clock is not fresh: that clock is behind); after that from the
// application's clock between the changes seen, looked for every
// `lookInterval`. Main thread only.
class ProxyLiveness : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        std::filesystem::path statusFile;
        Clock::Duration staleAfter;
        Clock::Duration lookInterval = std::chrono::seconds(1);
        WallClock wallClock = [] { return std::chrono::system_clock::now(); };
    };

    // Looks at the status file at once. `unitStatus` may be null (no service
    // manager to ask).
    ProxyLiveness(Options options, Scheduler& scheduler, ConnectionStatusSource* unitStatus, platform::Logger logger,
                  QObject* parent = nullptr);
    ~ProxyLiveness() override;

    bool isRunning() const { return running_; }
    // The unit's state has answered: the status file is no longer looked at.
    bool followsUnit() const { return followsUnit_; }
    // Looks at the status file now; nothing once the unit answers.
    void refresh();

signals:
    void isRunningChanged();

private:
    // What identifies one version of the file.
    struct Look {
        bool exists = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Look&) const = default;
    };

    Look lookAtFile() const;
    void firstLook();
    void scheduleLook();
    void unitChanged(VpnConnectionStatus status);
    void setRunning(bool running, const char* reason);

    Options options_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    Look look_;
    // When the last change of the file was seen (or, at the first look, made).
    Clock::TimePoint changed_;
    bool running_ = false;
    bool followsUnit_ = false;
    ScheduledTask nextLook_;
    std::unique_ptr<QObject> unitObserver_;
};

}  // namespace ferrow::app
