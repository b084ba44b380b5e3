#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ferrow::platform {

// Watches link, address and route changes through netlink and reports the
// available interfaces after each burst of events, once right after start
// too. The handler runs on the monitor's own thread, one call at a time.
class PathMonitor {
public:
    using Handler = std::function<void(const std::vector<std::string>& interfaces)>;

    // Throws std::system_error when the netlink socket cannot be opened.
    explicit PathMonitor(Handler handler);
    ~PathMonitor();
    PathMonitor(const PathMonitor&) = delete;
    PathMonitor& operator=(const PathMonitor&) = delete;

    void cancel();

private:
    void run();

    Handler handler_;
    int socket_ = -1;
    int wakeup_ = -1;
    std::thread thread_;
};

}  // namespace ferrow::platform
