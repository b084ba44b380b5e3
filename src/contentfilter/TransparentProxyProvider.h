#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Flow.h"
#include "platform/FlowEndpoint.h"
#include "platform/RuledPrograms.h"
#include "shared/DaemonConfig.h"

namespace ferrow::filter {
class BlocklistFilter;
class DNSIPMapReader;
}  // namespace ferrow::filter

namespace ferrow::platform {
class FlowSource;
}

namespace ferrow::shared {
class DarwinNotificationCenter;
class SharedConfig;
}  // namespace ferrow::shared

namespace ferrow::contentfilter {

class ContentFilterLogger;
class ContentFilterStatsRecorder;
class FlowTerminator;

// The content filter's provider: starts and stops the filter, keeps the
// per-application rules of daemon-config.json, listens to the notifications
// that change its inputs and decides every flow the flow source offers:
// decline (it goes on untouched) or claim and hand it to the terminator.
class TransparentProxyProvider {
public:
    struct Dependencies {
        std::filesystem::path supportDir;
        ContentFilterLogger& log;
        filter::BlocklistFilter& blocklistFilter;
        filter::DNSIPMapReader& dnsIPMapReader;
        ContentFilterStatsRecorder& statsRecorder;
        FlowTerminator& terminator;
        std::shared_ptr<shared::SharedConfig> config;
        shared::DarwinNotificationCenter* notifications = nullptr;  // none: no reloads on notifications
        platform::FlowSource* flowSource = nullptr;                 // none: flows are offered by the caller
    };

    struct EndpointComponents {
        std::optional<std::string> address;
        uint16_t port = 0;
        bool isIPv6 = false;
        bool operator==(const EndpointComponents&) const = default;
    };

    struct DecisionInput {
        std::shared_ptr<platform::Flow> flow;
        std::string protocolName;  // "TCP" or "UDP"
        std::optional<std::string> remoteAddress;
        uint16_t remotePort = 0;
        bool isIPv6 = false;
        std::string signingIdentifier;
        // Whether an allowAll rule of signingIdentifier may let it through,
        // and why not (see platform::ProgramIdentity).
        bool allowance = true;
        std::string noAllowance;
        // Other programs mapped into it: a blockAll rule of any blocks it.
        std::vector<std::string> mappedPrograms;
        std::optional<std::string> remoteHostname;
        // Further names the flow carries; the flow is blocked if any is.
        std::vector<std::string> otherHostnames;
    };

    // The error text of a failed start, or none.
    using StartCompletion = std::function<void(const std::optional<std::string>& error)>;

    static constexpr const char* daemonConfigFileName = "daemon-config.json";

    explicit TransparentProxyProvider(Dependencies dependencies);
    ~TransparentProxyProvider();
    TransparentProxyProvider(const TransparentProxyProvider&) = delete;
    TransparentProxyProvider& operator=(const TransparentProxyProvider&) = delete;

    void startProxy(const StartCompletion& completion);
    void stopProxy(int reason, const std::function<void()>& completion);

    // True claims the flow.
    bool handleNewFlow(const std::shared_ptr<platform::Flow>& flow);
    bool handleNewUDPFlow(const std::shared_ptr<platform::Flow>& flow,
                          const std::optional<platform::FlowEndpoint>& initialRemoteEndpoint);
    static EndpointComponents endpointComponents(const std::optional<platform::FlowEndpoint>& endpoint);
    bool decide(const DecisionInput& input);

    void startCommandListener();
    void loadAppRules();
    void configureNetworkRules(const StartCompletion& completion);

    std::optional<shared::AppRulePolicy> policy(const std::string& signingIdentifier) const;
    // The program whose blockAll rule blocks a program named `name` with
    // `mapped` mapped into it: that name first, then the others; none.
    std::optional<std::string> blockingProgram(const std::string& name, const std::vector<std::string>& mapped) const;
    size_t appRuleCount() const;
    int64_t flowCount() const { return flowCount_.load(); }
    int64_t blockedCount() const { return blockedCount_.load(); }
    int64_t allowedCount() const { return allowedCount_.load(); }

private:
    bool allow();
    bool block(const std::shared_ptr<platform::Flow>& flow, const std::optional<std::string>& host);

    Dependencies d_;
    mutable std::mutex policiesLock_;
    std::map<std::string, shared::AppRulePolicy> perAppPolicies_;
    // The programs those rules name, for naming a flow's program.
    std::shared_ptr<platform::RuledPrograms> ruledPrograms_ = std::make_shared<platform::RuledPrograms>();
    std::atomic<int64_t> flowCount_{0};
    std::atomic<int64_t> blockedCount_{0};
    std::atomic<int64_t> allowedCount_{0};
};

}  // namespace ferrow::contentfilter
