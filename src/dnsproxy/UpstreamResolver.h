#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ferrow::dnsproxy {

// Forwards one query upstream. The completion receives the complete answer
// as received, or nothing; it is called exactly once, on any thread.
class UpstreamResolver {
public:
    using Completion = std::function<void(std::optional<std::vector<uint8_t>> answer)>;
    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr Deadline noDeadline = Deadline::max();

    virtual ~UpstreamResolver() = default;
    // After the deadline the answer is no longer wanted: no new attempt or
    // step starts and waits end there, so the completion comes soon after
    // it (a step that cannot be interrupted may run to its own end).
    virtual void resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) = 0;
    // Bounded by the resolver's own time-outs only.
    void resolve(std::vector<uint8_t> query, Completion completion) {
        resolve(std::move(query), noDeadline, std::move(completion));
    }
    // Short description for log lines.
    virtual std::string description() const = 0;
};

}  // namespace ferrow::dnsproxy
