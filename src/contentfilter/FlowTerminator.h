#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Flow.h"
#include "platform/SerialQueue.h"

namespace ferrow::contentfilter {

class ContentFilterLogger;

// Ends claimed flows by their remote port: port 80 gets an HTTP 403 block
// page, port 443 a TLS fatal access_denied alert, other TCP ports and UDP
// flows are closed as refused. At most 50 terminations run at once; a flow
// beyond the limit is closed at once. A termination that does not complete
// within the time-out is aborted; its slot is released exactly once.
class FlowTerminator {
public:
    static constexpr int64_t maxConcurrent = 50;
    static constexpr std::array<uint8_t, 7> tlsAccessDeniedAlert = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x31};
    static constexpr const char* timeoutQueueLabel = "ferrow.flowterminator.timeout";

    explicit FlowTerminator(ContentFilterLogger& log,
                            std::chrono::milliseconds slotTimeout = std::chrono::seconds(10));
    ~FlowTerminator();
    FlowTerminator(const FlowTerminator&) = delete;
    FlowTerminator& operator=(const FlowTerminator&) = delete;

    // Returns at once; the work completes through the flow's callbacks.
    void terminate(const std::shared_ptr<platform::Flow>& flow, const std::optional<std::string>& hostname);

    static std::vector<uint8_t> blockPageResponse(const std::optional<std::string>& hostname);
    static std::string escapeHtml(const std::string& text);

    int64_t activeCount() const { return activeCount_.load(); }

private:
    class Termination;

    void terminateTCP(const std::shared_ptr<Termination>& t, const std::optional<std::string>& hostname);
    void terminateUDP(const std::shared_ptr<Termination>& t);
    void refuse(const std::shared_ptr<Termination>& t, uint16_t port);
    void release();

    ContentFilterLogger& log_;
    std::chrono::milliseconds slotTimeout_;
    std::atomic<int64_t> activeCount_{0};
    platform::SerialQueue timeoutQueue_;
};

}  // namespace ferrow::contentfilter
