#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::platform {

// Failure of an Rpc call or connection; what() is the description.
class RpcError : public std::runtime_error {
public:
    enum class Kind { connectFailed, disconnected, frameTooLarge, malformedFrame, remoteError, timedOut };

    RpcError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace ferrow::platform
