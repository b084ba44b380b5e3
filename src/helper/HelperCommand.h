#pragma once

#include <chrono>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "helper/HelperPaths.h"
#include "platform/Logger.h"
#include "shared/NetworkConfigurationRecord.h"

namespace ferrow::helper {

// The helper's verbs. Each reads at most one JSON object of input (64 KiB),
// checks all of it before it changes anything, and ends with an exit status:
// 0 done, 1 failed, 2 refused (with a one-line reason). No verb runs a shell;
// the service manager and the cache flush run with fixed arguments.
//
//   set-filtering {enabled}              config.json, posts filteringStateChanged
//   set-categories {keys, presetId}      config.json, posts categoriesChanged
//   uninstall {retention, appPath}       the support folder by the daemon's keep lists, logs, units, application;
//                                        posts filteringStateChanged
//   activate-extension {id}              installs, reloads and enables the extension's unit
//   deactivate-extension {id}            stops, disables and removes it
//   save-configuration {record}          a network configuration, and its effect; off only while
//                                        filtering is off or a trusted network is active (as
//                                        NetworkManager shows it now), recorded as paused for trust
//   remove-configuration {record}        a stored network configuration, and its effect
//   start-transparent-proxy              starts the content filter
//   install-update {feed, signature, build, package}  a signed, checked package through dpkg -i
//   ask-apps-to-quit {}                  every user's running Ferrow quits; the uids are recorded
//   reapply-configurations               the daemon's: what was paused for a trusted network back on
//                                        once trust has ended; the stored configurations' effect put back
//   reset-parental-control {pin}         parental control on and locked with this new PIN (4 to 8
//                                        digits), whatever PIN it had or lost; the lists, rules and
//                                        networks stay (from a damaged record, what still reads);
//                                        the pauses after wrong PINs end
//   list, state                          read only, no input, no privileges needed
//
// Verbs that change the units, the resolver or the network configurations run
// one at a time (a lock in the run folder, 0600); one that finds the lock
// held past the wait limit fails.
class HelperCommand {
public:
    static constexpr size_t maxInputSize = 64 * 1024;
    static constexpr size_t maxCategoryKeys = 256;
    static constexpr const char* lockName = "helper.lock";
    // Below the daemon's limit for a run of the helper, so the helper says why.
    static constexpr std::chrono::milliseconds defaultLockWaitLimit{30000};

    HelperCommand(HelperPaths paths, platform::Logger logger);

    void setLockWaitLimit(std::chrono::milliseconds limit) { lockWaitLimit_ = limit; }

    static bool isVerb(const std::string& verb);
    // Verbs that read and write only what any user may: list and state.
    static bool isReadOnly(const std::string& verb);
    static bool takesInput(const std::string& verb);

    // Runs one verb; output goes to `out`, the reason of a failure to `reason`.
    int run(const std::string& verb, std::istream& input, std::ostream& out, std::string& reason);

private:
    void setFiltering(const nlohmann::json& input);
    void setCategories(const nlohmann::json& input);
    void uninstall(const nlohmann::json& input);
    void activateExtension(const nlohmann::json& input, std::ostream& out);
    void deactivateExtension(const nlohmann::json& input);
    void saveConfiguration(const nlohmann::json& input);
    void removeConfiguration(const nlohmann::json& input);
    void startTransparentProxy();
    void reapplyConfigurations(std::ostream& out);
    void askAppsToQuit(const nlohmann::json& input, std::ostream& out);
    void resetParentalControl(const nlohmann::json& input, std::ostream& out);
    void state(std::ostream& out);

    void flushDNSCache();
    void postNotification(const char* name);
    void writeProxyConfiguration(const nlohmann::json& providerConfiguration);
    // Starts the DNS proxy, points the resolver at it and stores the record.
    void switchDnsProxyOn(const shared::NetworkConfigurationRecord& record, const std::filesystem::path& file);
    // Why NetworkManager, as the daemon would read it, does not show an
    // enabled trusted network now; nothing when it does.
    std::optional<std::string> trustedNetworkProblem();
    // Configurations switched off for a trusted network, back on now that trust has ended.
    void resumeAfterTrust(std::ostream& out);

    HelperPaths paths_;
    platform::Logger logger_;
    std::chrono::milliseconds lockWaitLimit_ = defaultLockWaitLimit;
};

}  // namespace ferrow::helper
