/*
 * Implements the recorder interface with empty bodies, so code that reports query outcomes or
 * answer addresses runs unchanged while nothing is kept.
 */
#pragma once

#include "dnsproxy/QueryRecorder.h"

namespace ferrow::dnsproxy {

// Records nothing.
class NullQueryRecorder : public QueryRecorder {
public:
    void recordBlocked(const std::string&, const std::vector<std::string>&) override {}
    void recordAllowed(const std::string&, bool) override {}
    void recordFailed(const std::string&) override {}
    void recordAddresses(const std::string&, const std::vector<std::string>&, const std::vector<uint32_t>&) override {}
};

}  // namespace ferrow::dnsproxy
