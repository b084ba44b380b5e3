#pragma once

#include <istream>
#include <ostream>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "helper/HelperPaths.h"
#include "platform/Logger.h"

namespace ferrow::helper {

// The helper's verbs. Each reads at most one JSON object of input (64 KiB),
// checks all of it before it changes anything, and ends with an exit status:
// 0 done, 1 failed, 2 refused (with a one-line reason). No verb runs a shell;
// the service manager and the cache flush run with fixed arguments.
//
//   set-filtering {enabled}              config.json, posts filteringStateChanged
//   set-categories {keys, presetId}      config.json
//   uninstall {retention, appPath}       the support folder by the daemon's keep lists, logs, units, application
//   activate-extension {id}              installs, reloads and enables the extension's unit
//   deactivate-extension {id}            stops, disables and removes it
//   save-configuration {record}          a network configuration, and its effect
//   remove-configuration {record}        a stored network configuration, and its effect
//   start-transparent-proxy              starts the content filter
//   install-update {feed, signature, build, package}  a signed, checked package through dpkg -i
//   ask-apps-to-quit {}                  every user's running Ferrow quits; the uids are recorded
//   list, state                          read only, no input, no privileges needed
class HelperCommand {
public:
    static constexpr size_t maxInputSize = 64 * 1024;
    static constexpr size_t maxCategoryKeys = 256;

    HelperCommand(HelperPaths paths, platform::Logger logger);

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
    void askAppsToQuit(const nlohmann::json& input, std::ostream& out);
    void state(std::ostream& out);

    void flushDNSCache();
    void postNotification(const char* name);
    void writeProxyConfiguration(const nlohmann::json& providerConfiguration);

    HelperPaths paths_;
    platform::Logger logger_;
};

}  // namespace ferrow::helper
