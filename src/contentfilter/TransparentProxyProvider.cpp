/*
 * Starts and stops the content filter and decides for each new flow whether to claim and end it or
 * to let it pass. Startup loads the lists, the notification handlers, the application rules and
 * the DNS-IP map before the flow source begins to deliver flows. Both flow handlers gather what is
 * known of a flow into one DecisionInput for decide(), which tests application rules first, then
 * the flow's names, then the domains mapped to its address. A result of true means the flow is
 * claimed and has gone to the terminator. Notifications replace lists and rules while flows are
 * being decided, so the application rules sit behind policiesLock_ and the totals are counters
 * raised with fetch_add().
 */
#include "contentfilter/TransparentProxyProvider.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "contentfilter/ContentFilterLogger.h"
#include "contentfilter/ContentFilterStatsRecorder.h"
#include "contentfilter/FlowTerminator.h"
#include "filter/BlocklistFilter.h"
#include "filter/DNSIPMapReader.h"
#include "platform/FlowSource.h"
#include "shared/BlocklistCategory.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/FilterLogger.h"
#include "shared/DaemonConfigFile.h"
#include "shared/SharedConfig.h"

namespace ferrow::contentfilter {

namespace {

using Level = ContentFilterLogLevel;
using Name = shared::DarwinNotificationCenter::Name;

constexpr const char* boxTop = "╔════════════════════════════════════════════════════════╗";
constexpr const char* boxBottom = "╚════════════════════════════════════════════════════════╝";
// The number of characters between the two side bars. boxLine() pads to it, so it has to change
// together with the frame strings above.
constexpr size_t boxInnerWidth = 56;

// Any outcome other than these two counts as allowed, including one added to the enumeration
// later.
bool isBlocked(shared::BlockResult r) {
    return r == shared::BlockResult::blockedByList || r == shared::BlockResult::blockedByUser;
}

std::string joined(const std::set<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

// A box line: the text after "║", padded with spaces to the box's width when it fits.
std::string boxLine(const std::string& text) {
    // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped,
    // so é adds 1 although it takes two bytes. "     Log file: " with a path of 20 characters is
    // 35 wide and gets 21 spaces. A longer text is not cut; it pushes the right bar outward.
    size_t width = 0;
    for (unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1 : 0;
    return "║" + text + (width < boxInnerWidth ? std::string(boxInnerWidth - width, ' ') : "") + "║";
}

// Takes the identity by value so its strings can be moved out of the caller's temporary. The name
// and the mapped programs feed the block rules, while the allowance pair is read only for an
// allowAll rule.
void setProgram(TransparentProxyProvider::DecisionInput& input, platform::ProgramIdentity program) {
    input.signingIdentifier = std::move(program.name);
    input.allowance = program.allowance;
    input.noAllowance = std::move(program.noAllowance);
    input.mappedPrograms = std::move(program.mapped);
}

// Gives the digits without prefix or padding, so 255 becomes ff; the caller writes the 0x itself.
std::string hexLower(uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

}  // namespace

TransparentProxyProvider::TransparentProxyProvider(Dependencies dependencies) : d_(std::move(dependencies)) {}

TransparentProxyProvider::~TransparentProxyProvider() {
    if (d_.notifications) {
        // The handlers capture this, so each name observed in startCommandListener() has to appear
        // here as well. A name added there and forgotten here would leave a handler pointing at a
        // destroyed provider.
        for (const char* name : {Name::blocklistUpdated, Name::categoriesChanged, Name::userListsChanged,
                                 Name::exceptionsChanged, Name::appRulesChanged, Name::loggingLevelChanged,
                                 Name::filteringStateChanged}) {
            d_.notifications->removeObserver(name);
        }
        // A handler that already started finishes before the provider goes.
        d_.notifications->queue().sync([] {});
    }
    // The flow source holds callbacks that capture this too, so it is stopped while the members
    // they use still exist.
    if (d_.flowSource) d_.flowSource->stop();
    // The shared pointer does not own the log, so it must not stay registered after the provider
    // goes. The comparison leaves a logger alone that someone else has registered since.
    if (shared::FilterLogger::shared().get() == &d_.log) shared::FilterLogger::setShared(nullptr);
}

// MARK: start and stop

void TransparentProxyProvider::startProxy(const StartCompletion& completion) {
    // The order of the steps matters: lists and rules are read before step 5 starts the flow
    // source, so the first flow is not judged against rules that were never read.
    auto& log = d_.log;
    log.log(Level::notice, "STARTUP", "");
    log.log(Level::notice, "STARTUP", boxTop);
    log.log(Level::notice, "STARTUP", "║     FERROW CONTENT FILTER EXTENSION STARTING           ║");
    log.log(Level::notice, "STARTUP", boxBottom);

    // From here on the shared filter code logs into this log.
    shared::FilterLogger::shared();
    // The empty deleter makes this a pointer without ownership; the log's lifetime stays with
    // whoever supplied it. The destructor takes the registration back.
    shared::FilterLogger::setShared(std::shared_ptr<shared::FilterLoggerProtocol>(&d_.log, [](auto*) {}));

    log.log(Level::notice, "STARTUP", "[1/5] Loading blocklist filter...");
    auto& filter = d_.blocklistFilter;
    filter.loadBlocklist();
    filter.loadUserOverrides();
    filter.loadExceptions();
    filter.loadFilteringState();
    filter.loadEnabledCategories();
    // A snapshot taken after the loads. Step 4 tests this same copy, so a list that arrives in
    // between does not change which branch is taken.
    auto stats = filter.getStatistics();
    const int64_t domains = stats.exactDomainCount + stats.wildcardSuffixCount + stats.userBlocklistCount;
    log.log(Level::notice, "STARTUP",
            "Blocklist loaded: " + std::to_string(domains) + " domains, enabled=" + (stats.isEnabled ? "true" : "false"));

    log.log(Level::notice, "STARTUP", "[2/5] Starting command listener...");
    // The handler for changed application rules is registered before the first read of those
    // rules. A change announced between the two calls then causes another read instead of being
    // missed.
    startCommandListener();
    loadAppRules();

    log.log(Level::notice, "STARTUP", "[3/5] Starting DNS-IP map reader...");
    d_.dnsIPMapReader.start();

    if (stats.isLoaded) {
        log.log(Level::notice, "STARTUP", "[4/5] Blocklist ready");
    } else {
        log.log(Level::notice, "STARTUP", "[4/5] Starting blocklist watcher...");
        // Undone by the blocklistUpdated handler, which stops the watcher once the statistics
        // report a loaded list.
        filter.startAvailabilityWatcher();
    }

    log.log(Level::notice, "STARTUP", "[5/5] Configuring network rules...");
    // The callback runs before configureNetworkRules() returns, so the caller's completion has
    // already been called when startProxy() ends.
    configureNetworkRules([this, completion](const std::optional<std::string>& error) {
        auto& log = d_.log;
        if (error) {
            log.log(Level::error, "STARTUP", "Failed to configure network settings: " + *error);
        } else {
            log.log(Level::notice, "STARTUP", "");
            log.log(Level::notice, "STARTUP", boxTop);
            log.log(Level::notice, "STARTUP", "║     CONTENT FILTER READY - Intercepting connections    ║");
            log.log(Level::notice, "STARTUP", boxLine("     Log file: " + log.logPath().string()));
            log.log(Level::notice, "STARTUP", boxBottom);
            log.log(Level::notice, "STARTUP", "");
        }
        if (completion) completion(error);
    });
}

// Calls the completion exactly once, with the message of a std::exception thrown while the flow
// source was set up, or with no error. Without a flow source there is nothing to start, and that
// counts as success.
void TransparentProxyProvider::configureNetworkRules(const StartCompletion& completion) {
    auto& log = d_.log;
    log.log(Level::notice, "STARTUP", "Added rule: Intercept all outbound TCP (0.0.0.0/0)");
    log.log(Level::notice, "STARTUP", "Added rules: Intercept outbound QUIC (UDP:443, IPv4+IPv6)");
    log.log(Level::notice, "STARTUP", "Applying network settings with 3 rules...");
    std::optional<std::string> error;
    if (d_.flowSource) {
        try {
            // A blocked application's flow is ended whatever its name: no
            // need to reach its destination while waiting for one.
            d_.flowSource->setOwnerClaim([this](const platform::ProgramIdentity& program) {
                return blockingProgram(program.name, program.mapped).has_value();
            });
            // This is the object loadAppRules() fills, and later reloads set their new names in
            // it. It is handed over before start(), as is the owner claim, so both are in place
            // for the first flow.
            d_.flowSource->setRuledPrograms(ruledPrograms_);
            // The handler's result tells the source whether the flow was claimed. UDP takes its
            // own path because handleNewFlow() fills in address and port for TCP only.
            d_.flowSource->start([this](const std::shared_ptr<platform::Flow>& flow) {
                if (flow->protocol() == platform::Flow::Protocol::udp) {
                    return handleNewUDPFlow(flow, flow->remoteEndpoint());
                }
                return handleNewFlow(flow);
            });
        } catch (const std::exception& e) {
            // Kept as text and passed to the completion, so a failed start reaches the caller as a
            // result and not as an exception.
            error = e.what();
        }
    }
    if (error) {
        log.log(Level::error, "STARTUP", "setTunnelNetworkSettings failed: " + *error);
    } else {
        log.log(Level::notice, "STARTUP", "Network settings applied successfully - traffic interception ACTIVE!");
    }
    completion(error);
}

// The order matters: the flow source stops first so that the totals logged next are final, the
// recorder then writes its remaining counts, and the log is flushed after the steps that may still
// add to it.
void TransparentProxyProvider::stopProxy(int reason, const std::function<void()>& completion) {
    d_.log.log(Level::warn, "LIFECYCLE", "Transparent Proxy stopping - reason: " + std::to_string(reason));
    // The network rules go with the flow source; no flow is captured after this.
    if (d_.flowSource) d_.flowSource->stop();
    d_.log.log(Level::info, "STATS",
               "Final stats: flows=" + std::to_string(flowCount()) + ", blocked=" + std::to_string(blockedCount()) +
                   ", allowed=" + std::to_string(allowedCount()));
    d_.dnsIPMapReader.stop();
    // Counts gathered since the last tick are written now.
    d_.statsRecorder.stop();
    d_.log.flush();
    if (completion) completion();
}

// MARK: application rules and notifications

void TransparentProxyProvider::loadAppRules() {
    // A damaged file gives way to the daemon's last good copy beside it.
    shared::DaemonConfigFile record = shared::DaemonConfigFile::read(d_.supportDir);
    for (const auto& warning : record.warnings) d_.log.log(Level::error, "APPRULES", warning);
    // A missing file means that there are no rules, so those in force are cleared. A file that
    // exists but cannot be used takes the catch below, which keeps them.
    if (record.missing) {
        d_.log.log(Level::debug, "APPRULES", "No daemon-config.json found");
        {
            std::lock_guard lock(policiesLock_);
            perAppPolicies_.clear();
        }
        // The lists given to the flow source must be emptied along with the map, or it would go on
        // looking for programs that no longer have a rule.
        ruledPrograms_->set({}, {});
        return;
    }
    for (const auto& problem : record.problems) {
        d_.log.log(Level::error, "APPRULES", "Failed to decode app rules: " + problem.description());
    }
    nlohmann::json document;
    try {
        // Thrown inside the try so that an unreadable file, a missing key and a value of the wrong
        // type share one exit, which leaves the present rules untouched.
        if (record.source == shared::DaemonConfigFile::Source::none) {
            throw std::runtime_error("neither daemon-config.json nor its copy can be read");
        }
        if (record.source == shared::DaemonConfigFile::Source::backup) {
            d_.log.log(Level::warn, "APPRULES", "Using the daemon's last good copy " + record.sourcePath.string());
        }
        document = std::move(record.object);
        auto it = document.find(shared::DaemonConfig::Key::appRules);
        if (it == document.end()) throw std::runtime_error("No value associated with key \"appRules\"");
        if (!it->is_array()) throw std::runtime_error("\"appRules\" is not an array");
    } catch (const std::exception& e) {
        // The rules in force stay: a damaged file must not lift a block.
        d_.log.log(Level::error, "APPRULES",
                   std::string("Failed to decode app rules: ") + e.what() + " - keeping the rules in force");
        return;
    }
    // Each record stands on its own: a bad one is skipped, the others stay in force.
    std::map<std::string, shared::AppRulePolicy> rules;
    // The key is known to exist and to hold an array, since the checks above returned otherwise.
    // That matters because operator[] on a non-const document would insert a null for a missing
    // key.
    const auto& records = document[shared::DaemonConfig::Key::appRules];
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        std::string problem;
        // The order of the tests matters: a field is read with operator[] only after is_object()
        // and contains() have passed, since reading a missing key from a const object is undefined
        // in this library. The first failure found is the one logged.
        if (!record.is_object()) {
            problem = "not an object";
        } else if (!record.contains("signingIdentifier") || !record["signingIdentifier"].is_string()) {
            problem = "missing or non-text \"signingIdentifier\"";
        } else if (!record.contains("policy") || !record["policy"].is_string()) {
            problem = "missing or non-text \"policy\"";
        } else if (!shared::appRulePolicyFromRawValue(record["policy"].get<std::string>())) {
            problem = "unknown policy \"" + record["policy"].get<std::string>() + "\"";
        }
        if (!problem.empty()) {
            // The number counts from zero, so the third record in the file is reported as #2.
            d_.log.log(Level::notice, "APPRULES", "Skipping app rule #" + std::to_string(i) + ": " + problem);
            continue;
        }
        // When an identifier appears twice, the later record wins: blockAll followed by allowAll
        // leaves allowAll. The optional can be dereferenced because an unknown policy was skipped
        // above.
        rules[record["signingIdentifier"].get<std::string>()] =
            *shared::appRulePolicyFromRawValue(record["policy"].get<std::string>());
    }
    // Taken before the map is moved away. It counts distinct programs, so two records for one
    // identifier count once.
    const size_t count = rules.size();
    // What naming a flow's program must look for: the programs blocked
    // wherever they are mapped, and the names an allowance is judged for.
    std::vector<std::string> blocked, allowed;
    for (const auto& [program, rule] : rules) {
        if (rule == shared::AppRulePolicy::blockAll) blocked.push_back(program);
        if (rule == shared::AppRulePolicy::allowAll) allowed.push_back(program);
    }
    {
        std::lock_guard lock(policiesLock_);
        // The whole map is replaced in one step under the lock, so a flow being decided sees the
        // old rules or the new ones, never a half-filled set.
        perAppPolicies_ = std::move(rules);
    }
    ruledPrograms_->set(std::move(blocked), std::move(allowed));
    d_.log.log(Level::info, "APPRULES", "Loaded " + std::to_string(count) + " app rules");
}

// Returns a copy, so the answer stays valid when the rules are replaced right after. A program
// without a rule gives nullopt, which compares unequal to every policy.
std::optional<shared::AppRulePolicy> TransparentProxyProvider::policy(const std::string& signingIdentifier) const {
    std::lock_guard lock(policiesLock_);
    auto it = perAppPolicies_.find(signingIdentifier);
    if (it == perAppPolicies_.end()) return std::nullopt;
    return it->second;
}

// Tests the program's own name first, then the mapped ones in their order, and returns the name
// whose rule blocks. With name a, mapped b and c, and a blockAll rule for c alone, the result is
// c. The flow source's owner claim and decide() both use it, so they apply the same rule.
std::optional<std::string> TransparentProxyProvider::blockingProgram(const std::string& name,
                                                                    const std::vector<std::string>& mapped) const {
    std::lock_guard lock(policiesLock_);
    // Searches the map directly because the lock is already held; calling policy() here would try
    // to take it a second time. Holding it throughout judges all the names against one set of
    // rules.
    auto blocks = [&](const std::string& program) {
        auto it = perAppPolicies_.find(program);
        return it != perAppPolicies_.end() && it->second == shared::AppRulePolicy::blockAll;
    };
    if (blocks(name)) return name;
    for (const auto& program : mapped) {
        if (blocks(program)) return program;
    }
    return std::nullopt;
}

size_t TransparentProxyProvider::appRuleCount() const {
    std::lock_guard lock(policiesLock_);
    return perAppPolicies_.size();
}

void TransparentProxyProvider::startCommandListener() {
    auto* center = d_.notifications;
    // Without a notification center the lists and rules stay as they were loaded at startup,
    // except for what the availability watcher does.
    if (!center) return;
    auto& log = d_.log;
    center->observe(Name::blocklistUpdated, [this] {
        auto& log = d_.log;
        log.log(Level::info, "BLOCKLIST", "Blocklist update notification received");
        shared::FilterLogger::shared()->info("Reloading blocklist...");
        d_.blocklistFilter.loadBlocklist();
        d_.blocklistFilter.loadUserOverrides();
        auto stats = d_.blocklistFilter.getStatistics();
        // The watcher was started only for want of a list, so it ends once one is loaded. After a
        // failed reload it keeps waiting.
        if (stats.isLoaded) d_.blocklistFilter.stopWatcher();
        const int64_t n = stats.exactDomainCount + stats.wildcardSuffixCount + stats.userBlocklistCount;
        log.log(Level::info, "BLOCKLIST", "Blocklist reloaded: " + std::to_string(n) + " domains");
    });
    center->observe(Name::categoriesChanged, [this] {
        d_.log.log(Level::info, "CATEGORIES", "Categories changed notification received");
        d_.blocklistFilter.reloadCategories();
        // Serves the log line only; the filter has already reloaded its own categories.
        const uint32_t bitmap = filter::BlocklistFilter::legacyBitmap(d_.config->enabledCategories());
        d_.log.log(Level::info, "CATEGORIES", "Categories updated (bitmap: 0x" + hexLower(bitmap) + ")");
    });
    center->observe(Name::userListsChanged, [this] {
        d_.log.log(Level::info, "USERLIST", "User lists changed notification received");
        d_.blocklistFilter.loadUserOverrides();
        d_.log.log(Level::info, "USERLIST", "User lists reloaded");
    });
    center->observe(Name::exceptionsChanged, [this] {
        d_.log.log(Level::info, "EXCEPTIONS", "Exceptions changed notification received");
        d_.blocklistFilter.loadExceptions();
        d_.log.log(Level::info, "EXCEPTIONS", "Exceptions reloaded");
    });
    center->observe(Name::appRulesChanged, [this] {
        d_.log.log(Level::info, "APPRULES", "App rules changed notification received");
        loadAppRules();
    });
    center->observe(Name::loggingLevelChanged, [this] {
        d_.log.log(Level::info, "CONFIG", "Logging level changed notification received");
        d_.log.reloadLoggingLevel();
    });
    // The switch the application's fallback flips when the daemon is out of reach.
    center->observe(Name::filteringStateChanged, [this] {
        d_.log.log(Level::info, "CONFIG", "Filtering state changed notification received");
        d_.blocklistFilter.loadFilteringState();
        // Read back from the filter after the load, so the log shows the state that took effect
        // and not the one that was asked for.
        const bool enabled = d_.blocklistFilter.getStatistics().isEnabled;
        d_.log.log(Level::info, "CONFIG", std::string("Filtering state reloaded: enabled=") + (enabled ? "true" : "false"));
    });
    log.log(Level::info, "COMMAND", "Listening for Darwin notifications");
}

// MARK: flows

TransparentProxyProvider::EndpointComponents TransparentProxyProvider::endpointComponents(
    const std::optional<platform::FlowEndpoint>& endpoint) {
    using Kind = platform::FlowEndpoint::HostKind;
    // No endpoint gives empty components, so decide() can go only by the names and the program.
    if (!endpoint) return {};
    switch (endpoint->kind) {
        // A host given as a name may still be an IPv6 literal. A colon cannot occur in a DNS host
        // name, so 2001:db8::1 is marked as IPv6 and example.com is not.
        case Kind::name: return {endpoint->host, endpoint->port, endpoint->host.find(':') != std::string::npos};
        case Kind::ipv4: return {endpoint->host, endpoint->port, false};
        case Kind::ipv6: return {endpoint->host, endpoint->port, true};
        // The address is unknown but the port is kept, so the DNS port test in decide() still
        // works.
        case Kind::other: return {std::nullopt, endpoint->port, false};
    }
    return {};
}

// Fills in address and port for TCP only. Another protocol arriving here is judged by its program
// and names, without a lookup by address.
bool TransparentProxyProvider::handleNewFlow(const std::shared_ptr<platform::Flow>& flow) {
    DecisionInput input;
    input.flow = flow;
    if (flow->protocol() == platform::Flow::Protocol::tcp) {
        auto c = endpointComponents(flow->remoteEndpoint());
        input.protocolName = "TCP";
        input.remoteAddress = c.address;
        input.remotePort = c.port;
        input.isIPv6 = c.isIPv6;
    } else {
        input.protocolName = "UDP";
    }
    setProgram(input, flow->sourceProgram());
    input.remoteHostname = flow->remoteHostname();
    input.otherHostnames = flow->otherHostnames();
    return decide(input);
}

// Takes the endpoint as an argument instead of asking the flow, and so has address and port for
// the decision where handleNewFlow() leaves them out for UDP.
bool TransparentProxyProvider::handleNewUDPFlow(const std::shared_ptr<platform::Flow>& flow,
                                                const std::optional<platform::FlowEndpoint>& initialRemoteEndpoint) {
    auto c = endpointComponents(initialRemoteEndpoint);
    DecisionInput input;
    input.flow = flow;
    input.protocolName = "UDP";
    input.remoteAddress = c.address;
    input.remotePort = c.port;
    input.isIPv6 = c.isIPv6;
    setProgram(input, flow->sourceProgram());
    input.remoteHostname = flow->remoteHostname();
    input.otherHostnames = flow->otherHostnames();
    return decide(input);
}

// Counts the flow and returns the false that decide() passes on as "not claimed". Statistics per
// application are the caller's task, since DNS flows are left out of them.
bool TransparentProxyProvider::allow() {
    allowedCount_.fetch_add(1);
    return false;
}

// Unlike allow(), this raises no counter: the caller has to update blockedCount_ and the recorder
// first. The host is the name shown on the block page.
bool TransparentProxyProvider::block(const std::shared_ptr<platform::Flow>& flow,
                                     const std::optional<std::string>& host) {
    d_.terminator.terminate(flow, host);
    return true;
}

bool TransparentProxyProvider::decide(const DecisionInput& in) {
    auto& log = d_.log;
    // fetch_add() returns the old value, so adding 1 gives this flow its own number, starting at
    // 1, even when flows arrive together. DNS flows take a number too, because the count comes
    // before the port test.
    const int64_t number = flowCount_.fetch_add(1) + 1;
    const std::string port = std::to_string(in.remotePort);

    // DNS always passes and is not counted per application.
    if (in.remotePort == 53 || in.remotePort == 5353) return allow();

    // Used for log lines only: the host name if there is one, else the address, else a question
    // mark.
    const std::string target = in.remoteHostname.value_or(in.remoteAddress.value_or("?"));
    // A blocked program is blocked under any name, and wherever it is mapped.
    if (auto blocking = blockingProgram(in.signingIdentifier, in.mappedPrograms)) {
        blockedCount_.fetch_add(1);
        // Counted under the flow's own program even when a mapped one caused the block; only the
        // log line names both, as in "(b mapped into a)".
        d_.statsRecorder.record(in.signingIdentifier, in.remoteHostname, true);
        const std::string via = *blocking == in.signingIdentifier ? "" : " mapped into " + in.signingIdentifier;
        log.log(Level::notice, "APPRULE", "BLOCK ALL: " + target + " (" + *blocking + via + ")");
        // Without a host name this fixed text stands in for it, and it is what a block page on
        // port 80 then shows.
        return block(in.flow, in.remoteHostname.value_or("blocked-by-rule"));
    }
    // Reached only when no blockAll rule applied, so a block on a mapped program outranks an
    // allowAll on the flow's own name.
    if (policy(in.signingIdentifier) == shared::AppRulePolicy::allowAll) {
        // The rule alone is not enough; the program must also carry the allowance. Otherwise the
        // reason is logged and the flow goes on to the list checks like any other.
        if (in.allowance) {
            d_.statsRecorder.record(in.signingIdentifier, in.remoteHostname, false);
            log.log(Level::debug, "APPRULE", "ALLOW ALL: " + target + " (" + in.signingIdentifier + ")");
            return allow();
        }
        // It may run another account's code: the lists decide.
        log.log(Level::notice, "APPRULE",
                "NO ALLOWANCE: " + target + " (" + in.signingIdentifier + "): " +
                    (in.noAllowance.empty() ? "unknown" : in.noAllowance));
    }

    // A flow with a host name is settled within this branch, and its address is not looked up in
    // the DNS-IP map.
    if (in.remoteHostname) {
        log.log(Level::debug, "FLOW", "#" + std::to_string(number) + " Flow to: " + *in.remoteHostname);
        // Every name the flow carries is checked; the first blocked one is the name that counts.
        std::string host = *in.remoteHostname;
        auto result = d_.blocklistFilter.checkDomain(host);
        // Stops at the first blocked name. If the host name and the first other name pass and the
        // second is blocked, host and result both switch to that second name, so the log, the
        // statistics and the block page agree. If none is blocked, host stays the flow's own host
        // name.
        for (const auto& other : in.otherHostnames) {
            if (isBlocked(result.outcome)) break;
            auto verdict = d_.blocklistFilter.checkDomain(other);
            if (!isBlocked(verdict.outcome)) continue;
            host = other;
            result = std::move(verdict);
        }
        if (!isBlocked(result.outcome)) {
            allowedCount_.fetch_add(1);
            d_.statsRecorder.record(in.signingIdentifier, host, false);
            log.log(Level::debug, "ALLOW", "✓ " + host + " (flow #" + std::to_string(number) + ")");
            return false;
        }
        // The blocked figure logged below is the one this flow produced. The allowed and total
        // figures are read later and may already include other flows.
        const int64_t blocked = blockedCount_.fetch_add(1) + 1;
        const std::string reason = result.outcome == shared::BlockResult::blockedByUser ? "User blocklist" : "Blocklist";
        log.log(Level::notice, "BLOCKED", "🚫 CONTENT FILTER BLOCKED: " + host + " | " + in.protocolName + ":" + port);
        log.log(Level::notice, "BLOCKED",
                "   Flow #" + std::to_string(number) + " | Categories: " + joined(result.categories) +
                    " | Reason: " + reason);
        log.log(Level::notice, "BLOCKED",
                "   Stats: " + std::to_string(blocked) + " blocked / " + std::to_string(allowedCount()) +
                    " allowed / " + std::to_string(flowCount()) + " total");
        d_.statsRecorder.record(in.signingIdentifier, host, true);
        return block(in.flow, host);
    }

    // With neither name nor address there is nothing to look up, so the flow passes and is counted
    // for its application without a domain.
    if (!in.remoteAddress) {
        d_.statsRecorder.record(in.signingIdentifier, std::nullopt, false);
        return allow();
    }

    const std::string& address = *in.remoteAddress;
    // Both the address and its IPv6 flag go into the normalised form, so the lookup does not
    // depend on how the flow spelled the address.
    const auto domains = d_.dnsIPMapReader.domains(filter::DNSIPMapReader::normalizedIP(address, in.isIPv6));
    // An address that no known DNS answer maps to is allowed, because there is no domain to hold
    // against the lists.
    if (domains.empty()) {
        log.log(Level::debug, "FLOW",
                "#" + std::to_string(number) + " IP " + address + " " + in.protocolName + ":" + port +
                    " — no DNS mapping, allowing");
        d_.statsRecorder.record(in.signingIdentifier, std::nullopt, false);
        return allow();
    }
    // Several domains can share one address, and the flow does not say which was meant, so a
    // single blocked one is enough. If cdn.example passes and ads.example is blocked, the flow
    // ends and is counted under ads.example.
    for (const auto& domain : domains) {
        auto result = d_.blocklistFilter.checkDomain(domain);
        if (!isBlocked(result.outcome)) continue;
        blockedCount_.fetch_add(1);
        log.log(Level::notice, "BLOCKED",
                "🚫 IP " + address + " -> " + domain + " (mapped) | " + in.protocolName + ":" + port);
        log.log(Level::notice, "BLOCKED", "   Categories: " + joined(result.categories));
        d_.statsRecorder.record(in.signingIdentifier, domain, true);
        return block(in.flow, domain);
    }
    // All mapped domains passed. Only the first is recorded, so that one flow adds one count;
    // front() is valid because the empty case has returned above.
    d_.statsRecorder.record(in.signingIdentifier, domains.front(), false);
    log.log(Level::debug, "ALLOW", "IP " + address + " -> " + domains.front() + " (mapped, allowed)");
    return allow();
}

}  // namespace ferrow::contentfilter
