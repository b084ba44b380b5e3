#pragma once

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

    virtual ~UpstreamResolver() = default;
    virtual void resolve(std::vector<uint8_t> query, Completion completion) = 0;
    // Short description for log lines.
    virtual std::string description() const = 0;
};

}  // namespace ferrow::dnsproxy
