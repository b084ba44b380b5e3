#pragma once

#include <optional>
#include <string>
#include <vector>

#include "helper/HelperPaths.h"
#include "helper/ServiceManager.h"

namespace ferrow::helper {

// The two extensions as systemd units. Activation installs the unit (its
// executable in the install folder, the version that executable reports with
// --version recorded as X-Ferrow-Version), reloads the service manager and
// enables it; an installed unit whose recorded version differs from the
// executable's is a replacement and is restarted when it runs. Deactivation
// stops, disables and removes it.
class ExtensionUnits {
public:
    static constexpr const char* dnsProxyId = "quenmark.Tolvane2.extension";
    static constexpr const char* contentFilterId = "quenmark.Tolvane2.contentfilter";

    struct Replacement {
        std::string oldVersion;
        std::string newVersion;
    };

    ExtensionUnits(const HelperPaths& paths, const ServiceManager& services);

    static std::vector<std::string> ids() { return {dnsProxyId, contentFilterId}; }
    static bool isKnown(const std::string& id);
    static std::string unitName(const std::string& id) { return id + ".service"; }
    // "<version>/<build>": digits and dots, a slash, digits.
    static bool isVersion(const std::string& text);

    bool isInstalled(const std::string& id) const;
    // The version recorded in the installed unit.
    std::optional<std::string> installedVersion(const std::string& id) const;
    // What the extension's executable reports with --version; throws HelperFailure::failed.
    std::string executableVersion(const std::string& id) const;
    // The unit's text for a version.
    std::string unitText(const std::string& id, const std::string& version) const;

    // Throws HelperFailure::failed; returns the replacement, if it was one.
    std::optional<Replacement> activate(const std::string& id);
    void deactivate(const std::string& id);
    // One line per installed unit: "<id> (<version>) [activated enabled|disabled]".
    std::string listing() const;

private:
    const HelperPaths& paths_;
    const ServiceManager& services_;
};

}  // namespace ferrow::helper
