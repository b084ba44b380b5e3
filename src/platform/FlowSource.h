#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Flow.h"
#include "platform/RuledPrograms.h"

namespace ferrow::platform {

// Thrown when a flow source cannot start.
class FlowSourceError : public std::runtime_error {
public:
    explicit FlowSourceError(const std::string& description) : std::runtime_error(description) {}
};

// Offers every new flow to a handler, once. The handler returns true to claim
// the flow (its owner then answers and ends it) or false to decline it (the
// source then carries it to its destination untouched).
class FlowSource {
public:
    using Handler = std::function<bool(const std::shared_ptr<Flow>&)>;
    // True when the handler would claim a flow of this program whatever host
    // name the flow carried.
    using OwnerClaim = std::function<bool(const ProgramIdentity& program)>;

    virtual ~FlowSource() = default;

    // Throws FlowSourceError.
    virtual void start(Handler handler) = 0;
    // Asked, where a source would reach a silent client's destination before
    // the flow is offered, first: a flow it claims is offered at once instead.
    // Set before start.
    virtual void setOwnerClaim(OwnerClaim) {}
    // The programs the handler's rules name, so that naming a flow's program
    // looks for what they make matter only. Set before start.
    virtual void setRuledPrograms(std::shared_ptr<RuledPrograms>) {}
    // Stops offering flows and ends the ones it carries. Idempotent.
    virtual void stop() = 0;
};

}  // namespace ferrow::platform
