#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Logger.h"
#include "platform/Notify.h"
#include "platform/SerialQueue.h"

namespace ferrow::shared {

// Posts and observes the system-wide, payload-free notifications through which
// the processes announce changes. At most one handler per name; handlers run
// one at a time on the queue "quenmark.tolvanemac.darwin".
class DarwinNotificationCenter {
public:
    using Handler = std::function<void()>;

    struct Name {
        static constexpr const char* appRulesChanged = "quenmark.tolvanemac.appRulesChanged";
        static constexpr const char* blocklistUpdated = "quenmark.tolvanemac.blocklistUpdated";
        static constexpr const char* blocklistUpdaterStatusChanged =
            "quenmark.tolvanemac.blocklistUpdaterStatusChanged";
        static constexpr const char* categoriesChanged = "quenmark.tolvanemac.categoriesChanged";
        static constexpr const char* configChanged = "quenmark.tolvanemac.configChanged";
        static constexpr const char* dnsIPMapCompacted = "quenmark.tolvanemac.dnsIPMapCompacted";
        static constexpr const char* dnsIPMapUpdated = "quenmark.tolvanemac.dnsIPMapUpdated";
        static constexpr const char* domainBlocked = "quenmark.tolvanemac.domainBlocked";
        static constexpr const char* exceptionsChanged = "quenmark.tolvanemac.exceptionsChanged";
        static constexpr const char* filteringStateChanged = "quenmark.tolvanemac.filteringStateChanged";
        static constexpr const char* loggingLevelChanged = "quenmark.tolvanemac.loggingLevelChanged";
        // Parental control switched on or off, locked or unlocked.
        static constexpr const char* parentalControlChanged = "quenmark.tolvanemac.parentalControlChanged";
        static constexpr const char* queryLogsUpdated = "quenmark.tolvanemac.queryLogsUpdated";
        static constexpr const char* trustedNetworksChanged = "quenmark.tolvanemac.trustedNetworksChanged";
        static constexpr const char* userListsChanged = "quenmark.tolvanemac.userListsChanged";
    };
    static constexpr std::array<const char*, 15> allNames = {
        Name::appRulesChanged,    Name::blocklistUpdated,      Name::blocklistUpdaterStatusChanged,
        Name::categoriesChanged,  Name::configChanged,         Name::dnsIPMapCompacted,
        Name::dnsIPMapUpdated,    Name::domainBlocked,         Name::exceptionsChanged,
        Name::filteringStateChanged, Name::loggingLevelChanged, Name::parentalControlChanged,
        Name::queryLogsUpdated,   Name::trustedNetworksChanged, Name::userListsChanged,
    };
    static constexpr const char* queueLabel = "quenmark.tolvanemac.darwin";

    // Watches <runDir>/notify/ from the first observer on (a failure to watch is
    // logged and tried again with the next observer).
    DarwinNotificationCenter(const std::filesystem::path& runDir, platform::Logger logger);
    ~DarwinNotificationCenter();
    DarwinNotificationCenter(const DarwinNotificationCenter&) = delete;
    DarwinNotificationCenter& operator=(const DarwinNotificationCenter&) = delete;

    // Replaces any handler stored for the name.
    void observe(const std::string& name, Handler handler);
    // Once these return, no handler of the removed names runs any more
    // (except when called from a handler itself).
    void removeObserver(const std::string& name);
    void removeAllObservers();
    // Never fails towards the caller; a failure is logged.
    void post(const std::string& name);
    // Schedules the handler of the name (looked up when it runs) on the queue.
    void handleNotification(const std::string& name);

    platform::SerialQueue& queue() { return *queue_; }

private:
    void awaitRunningHandler();
    void startWatching();
    struct Observers;

    platform::Logger logger_;
    std::shared_ptr<Observers> observers_;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::mutex watchMutex_;
    bool watching_ = false;
    std::unique_ptr<platform::Notify> notify_;
};

}  // namespace ferrow::shared
