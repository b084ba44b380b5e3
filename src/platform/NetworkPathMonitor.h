#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace ferrow::platform {

// Watches whether the machine has a usable network path: a default route
// over IPv4 or IPv6 through an interface other than loopback. Route and link
// changes arrive through netlink; the state is also read again every poll
// interval, in case a notification is lost or netlink is unavailable.
class NetworkPathMonitor {
public:
    using Handler = std::function<void(bool satisfied)>;

    explicit NetworkPathMonitor(std::filesystem::path procRoot = "/proc",
                                std::chrono::milliseconds pollInterval = std::chrono::seconds(5));
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    // Calls the handler on the monitor's thread with the current state, and
    // again after every change. Once only.
    void start(Handler handler);
    void stop();

    // Reads <procRoot>/net/route and <procRoot>/net/ipv6_route.
    static bool hasDefaultRoute(const std::filesystem::path& procRoot);

private:
    void run(Handler handler);

    std::filesystem::path procRoot_;
    std::chrono::milliseconds pollInterval_;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace ferrow::platform
