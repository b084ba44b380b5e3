/*
 * Ends flows that the filter has claimed, giving a web client a readable refusal where the port
 * allows one. terminate() takes one of a fixed number of slots by raising an atomic counter, wraps
 * the flow in a Termination and passes it to the TCP or UDP path. Both paths arm a time-out first
 * and then open the flow, so two callbacks compete to end it. Termination::finish() settles that
 * contest: its first caller gives the slot back through release() and drops the flow, and later
 * callers get false.
 */
#include "contentfilter/FlowTerminator.h"

#include <mutex>

#include "contentfilter/ContentFilterLogger.h"

namespace ferrow::contentfilter {

namespace {

using Level = ContentFilterLogLevel;
constexpr const char* tag = "TERMINATE";

// The escaped host name goes between this text and pageSuffix, inside the paragraph element. Both
// parts are sent as they stand, so markup belongs here and not in the host name.
const std::string pagePrefix =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Blocked</title><style>body{font-family:-apple-system,system-ui,sans-serif;display:flex;"
    "align-items:center;justify-content:center;min-height:100vh;margin:0;background:#f5f5f5;color:#333}"
    "div{text-align:center;padding:2rem}h1{font-size:1.5rem;margin:0 0 .5rem}p{margin:0;color:#666;"
    "font-size:.9rem}</style></head><body><div><h1>Blocked by Ferrow</h1><p>";
const std::string pageSuffix = " was blocked by your DNS filter.</p></div></body></html>";

}  // namespace

// One claimed flow being ended: holds the flow and releases the slot once,
// whichever of the completion and the time-out comes first.
class FlowTerminator::Termination {
public:
    // The owner is kept by reference because finish() calls its release(). The FlowTerminator
    // therefore has to outlive the callbacks that still hold a Termination.
    Termination(FlowTerminator& owner, std::shared_ptr<platform::Flow> flow)
        : owner_(owner), flow_(std::move(flow)) {}

    // Returns its own shared reference, taken under the lock, so the caller can go on using the
    // flow while another thread runs finish(). The result is null once finish() has dropped the
    // flow.
    std::shared_ptr<platform::Flow> flow() {
        std::lock_guard lock(mutex_);
        return flow_;
    }

    // True for the one caller that releases the slot.
    bool finish() {
        // exchange() sets the flag and returns its old value in one step, so of two threads
        // arriving together just one sees false and goes on. A separate test and set could release
        // the slot twice.
        if (finished_.exchange(true)) return false;
        owner_.release();
        std::lock_guard lock(mutex_);
        // The delayed time-out block keeps this object alive until it fires. Without the reset, a
        // flow that ended quickly would stay referenced for the whole slotTimeout_.
        flow_.reset();
        return true;
    }

    bool isFinished() const { return finished_.load(); }

private:
    FlowTerminator& owner_;
    std::atomic<bool> finished_{false};
    // Guards flow_ alone; finished_ is atomic and is read without this lock.
    std::mutex mutex_;
    std::shared_ptr<platform::Flow> flow_;
};

FlowTerminator::FlowTerminator(ContentFilterLogger& log, std::chrono::milliseconds slotTimeout)
    : log_(log), slotTimeout_(slotTimeout), timeoutQueue_(timeoutQueueLabel) {}

FlowTerminator::~FlowTerminator() = default;

// Lowers the counter with a compare-and-swap loop so that it never drops below zero. A failed
// exchange reloads current, and the loop tests it again before the next try.
void FlowTerminator::release() {
    int64_t current = activeCount_.load();
    while (current > 0 && !activeCount_.compare_exchange_weak(current, current - 1)) {
    }
}

// Works in one pass over the input, so the ampersands it adds are not escaped again: a<b&c becomes
// a&lt;b&amp;c. Both quote characters are replaced too, so the result also fits inside an
// attribute value.
std::string FlowTerminator::escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::vector<uint8_t> FlowTerminator::blockPageResponse(const std::optional<std::string>& hostname) {
    // The host name comes from the flow, so it is escaped before it enters the page. Without a
    // name the sentence reads "this site was blocked by your DNS filter."
    const std::string body = pagePrefix + escapeHtml(hostname.value_or("this site")) + pageSuffix;
    // Content-Length counts the bytes of the finished body, after escaping: a host of a&b adds 7
    // bytes, not 3. The body must therefore be complete before the head is built.
    const std::string head = "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    std::vector<uint8_t> response(head.begin(), head.end());
    response.insert(response.end(), body.begin(), body.end());
    return response;
}

void FlowTerminator::terminate(const std::shared_ptr<platform::Flow>& flow,
                               const std::optional<std::string>& hostname) {
    int64_t current = activeCount_.load();
    do {
        // Tested again after each failed exchange, because current then holds the newer value.
        // With 49 active the exchange makes 50 and the flow goes on; with 50 active the flow is
        // closed unopened, and as no slot was taken none is released.
        if (current >= maxConcurrent) {
            log_.log(Level::notice, tag, "Concurrency limit (" + std::to_string(maxConcurrent) + "), closing flow at once");
            flow->closeRead(platform::FlowError::refused());
            flow->closeWrite(platform::FlowError::refused());
            return;
        }
    } while (!activeCount_.compare_exchange_weak(current, current + 1));

    // From here on the slot belongs to the Termination, and every path has to end in finish() or
    // wait for the time-out to call it.
    auto termination = std::make_shared<Termination>(*this, flow);
    if (flow->protocol() == platform::Flow::Protocol::tcp) {
        terminateTCP(termination, hostname);
    } else {
        terminateUDP(termination);
    }
}

void FlowTerminator::terminateTCP(const std::shared_ptr<Termination>& t, const std::optional<std::string>& hostname) {
    auto flow = t->flow();
    const auto endpoint = flow->remoteEndpoint();
    // A flow without a remote endpoint gets port 0, which matches neither answer below and so ends
    // in refuse().
    const uint16_t port = endpoint ? endpoint->port : 0;

    // The time-out aborts a flow whose answer never completes.
    timeoutQueue_.asyncAfter(slotTimeout_, [this, t, port] {
        // The flow is fetched before finish(), which clears it; the other way round there would be
        // nothing left to close.
        auto flow = t->flow();
        if (!t->finish()) return;
        log_.log(Level::warn, tag, "Timeout reclaiming slot for TCP port " + std::to_string(port));
        if (flow) {
            flow->closeRead(platform::FlowError::refused());
            flow->closeWrite(platform::FlowError::refused());
        }
    });

    // Opened after the time-out is armed, so a flow whose open never calls back still returns its
    // slot. The callback holds the Termination and not the flow, so it keeps no flow alive after
    // finish().
    flow->open([this, t, port, hostname](const std::optional<platform::FlowError>& error) {
        auto flow = t->flow();
        // The time-out has already closed the flow and returned the slot, so a late open result is
        // ignored.
        if (!flow || t->isFinished()) return;
        if (error) {
            log_.log(Level::debug, tag, "TCP open failed on port " + std::to_string(port) + ": " + error->description);
            flow->closeRead(platform::FlowError::refused());
            flow->closeWrite(platform::FlowError::refused());
            t->finish();
            return;
        }
        if (port == 80 || port == 443) {
            std::vector<uint8_t> bytes = port == 80 ? blockPageResponse(hostname)
                                                    : std::vector<uint8_t>(tlsAccessDeniedAlert.begin(),
                                                                           tlsAccessDeniedAlert.end());
            flow->write(std::move(bytes), [this, t, port, hostname](const std::optional<platform::FlowError>& e) {
                auto flow = t->flow();
                if (!flow || t->isFinished()) return;
                if (e) {
                    log_.log(Level::debug, tag,
                             std::string(port == 80 ? "HTTP 403" : "TLS alert") + " write failed: " + e->description);
                } else if (port == 80) {
                    log_.log(Level::notice, tag, "HTTP 403 sent for " + hostname.value_or("unknown"));
                } else {
                    log_.log(Level::notice, tag, "TLS fatal alert sent (access_denied)");
                }
                // Closed inside the write's completion, so the answer is not cut off by the close.
                // The close carries no error, because the answer itself tells the client of the
                // refusal.
                flow->closeRead(std::nullopt);
                flow->closeWrite(std::nullopt);
                t->finish();
            });
            return;
        }
        refuse(t, port);
    });
}

void FlowTerminator::refuse(const std::shared_ptr<Termination>& t, uint16_t port) {
    auto flow = t->flow();
    if (!flow) return;
    flow->closeRead(platform::FlowError::refused());
    flow->closeWrite(platform::FlowError::refused());
    log_.log(Level::debug, tag, "TCP flow closed with refused (port " + std::to_string(port) + ")");
    t->finish();
}

// A UDP flow gets no answer, only a refused close on both sides. It is opened first, and an open
// error changes just the log text, since the flow is closed and the slot returned either way.
void FlowTerminator::terminateUDP(const std::shared_ptr<Termination>& t) {
    constexpr uint16_t port = 443;
    auto flow = t->flow();
    timeoutQueue_.asyncAfter(slotTimeout_, [this, t] {
        auto flow = t->flow();
        if (!t->finish()) return;
        log_.log(Level::warn, tag, "Timeout reclaiming slot for UDP:" + std::to_string(port));
        if (flow) {
            flow->closeRead(platform::FlowError::refused());
            flow->closeWrite(platform::FlowError::refused());
        }
    });
    flow->open([this, t](const std::optional<platform::FlowError>& error) {
        auto flow = t->flow();
        if (!flow || t->isFinished()) return;
        flow->closeRead(platform::FlowError::refused());
        flow->closeWrite(platform::FlowError::refused());
        if (error) {
            log_.log(Level::debug, tag, "UDP:" + std::to_string(port) + " open failed: " + error->description);
        } else {
            log_.log(Level::debug, tag, "UDP:" + std::to_string(port) + " closed (QUIC \u2192 TCP fallback)");
        }
        t->finish();
    });
}

}  // namespace ferrow::contentfilter
