#pragma once

namespace ferrow::app {

// One look at whether protection is in place.
struct ExtensionHealthReport {
    bool dnsExtensionActive = false;
    bool dnsManagerEnabled = false;
    bool appProxyExtensionActive = false;
    bool appProxyManagerEnabled = false;
    // Filtering is off or a trusted network is active.
    bool intentionallyDisabled = false;

    // Both extensions active, and both configurations on unless switched off on purpose.
    bool isHealthy() const {
        return dnsExtensionActive && appProxyExtensionActive &&
               ((dnsManagerEnabled && appProxyManagerEnabled) || intentionallyDisabled);
    }
    bool operator==(const ExtensionHealthReport&) const = default;
};

}  // namespace ferrow::app
