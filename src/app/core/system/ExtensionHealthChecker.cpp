/*
 * Turns the extension listing, the two proxy configurations and the shared configuration into one
 * health report, and takes a second report before a healthy verdict is given. checkHealth runs
 * collectReport, stops there when the first report is unhealthy, and otherwise pauses and runs it
 * again. The work is a chain of callbacks, so the caller's completion is moved from lambda to
 * lambda and is called with the last report taken.
 */
#include "app/core/system/ExtensionHealthChecker.h"

#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionManager.h"

namespace ferrow::app {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

ExtensionHealthChecker::ExtensionHealthChecker(ExtensionManager& extensions, DNSProxyManager& dnsProxy,
                                               AppProxyManager& appProxy,
                                               std::function<shared::SharedConfig::Config()> readConfig,
                                               Scheduler& scheduler, platform::Logger logger, QObject* parent)
    : QObject(parent),
      extensions_(extensions),
      dnsProxy_(dnsProxy),
      appProxy_(appProxy),
      readConfig_(std::move(readConfig)),
      scheduler_(scheduler),
      logger_(std::move(logger)) {}

// The refreshes run one after another, each started from the callback of the one before, and the
// flags are read only in the innermost callback. The report therefore rests on sources that were
// all asked again. The chain has no failure branch: when the listing or the DNS configuration
// cannot be read, the report uses the flags that this leaves behind.
void ExtensionHealthChecker::collectReport(std::function<void(ExtensionHealthReport)> completion) {
    extensions_.refreshActiveExtensions([this, completion = std::move(completion)]() mutable {
        dnsProxy_.loadConfiguration([this, completion = std::move(completion)]() mutable {
            appProxy_.loadConfiguration([this, completion = std::move(completion)]() {
                // Calling an empty std::function would throw, so without a reader a default Config
                // decides intentionallyDisabled.
                const auto config = readConfig_ ? readConfig_() : shared::SharedConfig::Config{};
                ExtensionHealthReport report;
                report.dnsExtensionActive = extensions_.isExtensionActivatedAndEnabled();
                report.dnsManagerEnabled = dnsProxy_.isEnabled();
                report.appProxyExtensionActive = extensions_.isContentFilterActivatedAndEnabled();
                report.appProxyManagerEnabled = appProxy_.isEnabled();
                report.intentionallyDisabled = !config.filteringEnabled || config.trustedNetworkActive;
                completion(report);
            });
        });
    });
}

void ExtensionHealthChecker::checkHealth(CancellationToken token, std::function<void(ExtensionHealthReport)> completion) {
    logger_.info("Starting extension health check (double-check pattern)...");
    collectReport([this, token, completion = std::move(completion)](ExtensionHealthReport first) mutable {
        logger_.info("First check - DNS: ext=%s mgr=%s, AppProxy: ext=%s mgr=%s, intentionallyDisabled=%s",
                     boolText(first.dnsExtensionActive), boolText(first.dnsManagerEnabled),
                     boolText(first.appProxyExtensionActive), boolText(first.appProxyManagerEnabled),
                     boolText(first.intentionallyDisabled));
        if (!first.isHealthy()) {
            logger_.error("First check unhealthy - skipping second check");
            return completion(first);
        }
        // count() is in milliseconds, so 1000 / 1000.0 prints as "1.0s"; the divisor must stay a
        // double to match %.1f.
        logger_.info("First check healthy - waiting %.1fs for verification...", doubleCheckDelay.count() / 1000.0);
        // A cancelled pause goes on at once.
        token.delay(scheduler_, doubleCheckDelay, [this, completion = std::move(completion)](bool) mutable {
            // The pause's cancelled flag is ignored, so a cancelled check still takes its second
            // look and still reaches the completion.
            collectReport([this, completion = std::move(completion)](ExtensionHealthReport second) {
                logger_.info("Second check - DNS: ext=%s mgr=%s, AppProxy: ext=%s mgr=%s",
                             boolText(second.dnsExtensionActive), boolText(second.dnsManagerEnabled),
                             boolText(second.appProxyExtensionActive), boolText(second.appProxyManagerEnabled));
                if (!second.isHealthy()) {
                    logger_.error("Extension became unhealthy after delay - a service may have stopped");
                }
                completion(second);
            });
        });
    });
}

}  // namespace ferrow::app
