#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FlowEndpoint.h"
#include "platform/FlowError.h"
#include "platform/ProgramIdentity.h"

namespace ferrow::platform {

// One outbound connection (TCP) or datagram flow (UDP) of an application,
// offered by a FlowSource. A claimed flow is answered through open, write and
// the two close operations; completions may run on any thread.
class Flow {
public:
    enum class Protocol { tcp, udp };
    using Completion = std::function<void(const std::optional<FlowError>&)>;

    virtual ~Flow() = default;

    virtual Protocol protocol() const = 0;
    // Where the application connected to; none when it is not a host and port.
    virtual std::optional<FlowEndpoint> remoteEndpoint() const = 0;
    // The name the application asked for, when it is known.
    virtual std::optional<std::string> remoteHostname() const = 0;
    // Further names the flow carries (an HTTP request's Host header beside an
    // absolute target that names another host): each is checked too.
    virtual std::vector<std::string> otherHostnames() const { return {}; }
    // The identity of the application that opened the flow; empty when unknown.
    virtual std::string sourceAppSigningIdentifier() const = 0;
    // What is known of its program: a flow that tells only a name is that
    // name's, with an allowance and no other program mapped.
    virtual ProgramIdentity sourceProgram() const { return {sourceAppSigningIdentifier(), true, {}, {}}; }

    virtual void open(Completion completion) = 0;
    // Sends bytes to the application.
    virtual void write(std::vector<uint8_t> bytes, Completion completion) = 0;
    // Closing a side with an error ends the flow abortively (a reset for TCP).
    virtual void closeRead(const std::optional<FlowError>& error) = 0;
    virtual void closeWrite(const std::optional<FlowError>& error) = 0;
};

}  // namespace ferrow::platform
