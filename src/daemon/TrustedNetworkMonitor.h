#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ferrow::daemon {

// Ends trust with the network: while trustedNetworkActive is set, every
// `interval` (and at start) it has the daemon compare the flag with its own
// reading of the Wi-Fi network (`endIfLeft` clears the flag when the network
// was left), and after every end of trust, whoever ended it, it calls
// `ended`, which switches back on what was switched off for the network.
// All calls run on the monitor's own thread.
class TrustedNetworkMonitor {
public:
    struct Options {
        std::chrono::milliseconds interval{1000};
    };

    TrustedNetworkMonitor(Options options, std::function<bool()> isTrusted, std::function<bool()> endIfLeft,
                          std::function<void()> ended);
    ~TrustedNetworkMonitor();
    TrustedNetworkMonitor(const TrustedNetworkMonitor&) = delete;
    TrustedNetworkMonitor& operator=(const TrustedNetworkMonitor&) = delete;

    void start();
    // Waits for a call in progress. Idempotent.
    void stop();

private:
    void run();

    Options options_;
    std::function<bool()> isTrusted_;
    std::function<bool()> endIfLeft_;
    std::function<void()> ended_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ferrow::daemon
