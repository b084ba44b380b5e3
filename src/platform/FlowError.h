#pragma once

#include <string>

namespace ferrow::platform {

// The error a flow operation completes with, or that a side is closed with.
struct FlowError {
    enum class Code { notConnected = 1, peerReset = 2, aborted = 3, ioFailed = 4, refused = 6 };

    Code code = Code::ioFailed;
    std::string description;

    static FlowError refused() { return {Code::refused, "The flow was refused"}; }
    bool operator==(const FlowError&) const = default;
};

}  // namespace ferrow::platform
