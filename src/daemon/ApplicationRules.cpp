/*
 * Lists, sets and removes the rules for single applications kept inside the daemon's
 * configuration. Both kinds of change follow one path: under access_.mutex the configuration is
 * loaded, checked by the lock gate, edited, stamped and saved, and then a notification is posted.
 * The mutex spans load to save so that two changes cannot start from the same configuration and
 * lose one of the edits.
 */
#include "daemon/ApplicationRules.h"

namespace ferrow::daemon {

using shared::DaemonConfig;
using Names = shared::DarwinNotificationCenter::Name;

ApplicationRules::ApplicationRules(SettingsAccess& access, ParentalLockGate& gate) : access_(access), gate_(gate) {}

// The configuration is copied under the mutex and the reply is built from the copy, so the lock is
// not held while the reply runs. The load needs the mutex too, because ConfigService::loadConfig
// may rewrite files while recovering.
void ApplicationRules::getAppRules(Protocol::AppRulesReply reply) {
    DaemonConfig config;
    {
        std::lock_guard lock(access_.mutex);
        config = access_.configs.loadConfig();
    }
    std::vector<Protocol::AppRuleEntry> rules;
    for (const auto& rule : config.appRules) {
        rules.push_back({rule.signingIdentifier, std::string(shared::rawValue(rule.policy))});
    }
    reply(std::move(rules));
}

void ApplicationRules::setAppRule(std::string signingIdentifier, std::string policy, std::optional<std::string> pin,
                                  Protocol::OutcomeReply reply) {
    access_.log.info("setAppRule called: " + signingIdentifier + " -> " + policy);
    // Parsed before the mutex is taken, so an unknown policy is refused without loading the
    // configuration.
    auto parsed = shared::appRulePolicyFromRawValue(policy);
    if (!parsed) {
        reply(false, "Invalid policy: " + policy);
        return;
    }
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        if (auto refusal = gate_.lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        // Erasing before adding keeps one rule per identifier and moves a changed rule to the end:
        // with A and B stored, setting A gives B, A, and setting A to useGlobal leaves just B.
        std::erase_if(config.appRules, [&](const auto& rule) { return rule.signingIdentifier == signingIdentifier; });
        if (*parsed != shared::AppRulePolicy::useGlobal) config.appRules.push_back({signingIdentifier, *parsed});
        config.lastModified = access_.now();
        if (!access_.configs.saveConfig(config)) {
            reply(false, "Failed to save config");
            return;
        }
        access_.post(Names::appRulesChanged);
    }
    access_.log.info("App rule set: " + signingIdentifier + " -> " + policy);
    reply(true, std::nullopt);
}

void ApplicationRules::removeAppRule(std::string signingIdentifier, std::optional<std::string> pin,
                                     Protocol::OutcomeReply reply) {
    access_.log.info("removeAppRule called: " + signingIdentifier);
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        if (auto refusal = gate_.lockGate(config, pin)) {
            reply(false, std::move(refusal));
            return;
        }
        // An identifier without a rule is no error: nothing is erased, yet the configuration is
        // still stamped, saved and announced, and the reply is a success.
        std::erase_if(config.appRules, [&](const auto& rule) { return rule.signingIdentifier == signingIdentifier; });
        config.lastModified = access_.now();
        if (!access_.configs.saveConfig(config)) {
            reply(false, "Failed to save config");
            return;
        }
        access_.post(Names::appRulesChanged);
    }
    access_.log.info("App rule removed: " + signingIdentifier);
    reply(true, std::nullopt);
}

}  // namespace ferrow::daemon
