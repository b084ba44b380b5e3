#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "dnsproxy/TlsClientOptions.h"
#include "dnsproxy/UpstreamResolver.h"
#include "platform/Logger.h"

namespace ferrow::dnsproxy {

struct DoHTimeouts {
    std::chrono::milliseconds request{5000};   // longest wait for data
    std::chrono::milliseconds resource{10000};  // longest whole exchange
};

// DNS over HTTPS (RFC 8484, POST). All queries share one curl multi handle
// driven by one thread, so connections (HTTP/2 where offered) are reused.
class DoHResolver : public UpstreamResolver {
public:
    using Timeouts = DoHTimeouts;

    // Throws std::invalid_argument when the URL is not an https URL.
    DoHResolver(std::string serverURL, platform::Logger logger, TlsClientOptions tls = {}, Timeouts timeouts = {});
    ~DoHResolver() override;
    DoHResolver(const DoHResolver&) = delete;
    DoHResolver& operator=(const DoHResolver&) = delete;

    using UpstreamResolver::resolve;
    // The completion gets the body of a 200 reply unchanged, else nothing.
    void resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) override;
    std::string description() const override { return "DoH " + serverURL_; }
    const std::string& serverURL() const { return serverURL_; }

private:
    struct Engine;
    std::string serverURL_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace ferrow::dnsproxy
