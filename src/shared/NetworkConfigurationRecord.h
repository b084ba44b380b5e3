#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::shared {

// One network configuration of the application: a JSON file in
// <support-dir>/network-configurations/, written only by ferrow-helper and
// read by the application. Keys: "kind", "providerBundleIdentifier",
// "serverAddress", "providerConfiguration" (texts by name),
// "localizedDescription", "enabled"; absent optionals are left out.
struct NetworkConfigurationRecord {
    enum class Kind { dnsProxy, transparentProxy, tunnel, filter };

    static constexpr const char* directoryName = "network-configurations";
    static constexpr const char* dnsProxyBundleIdentifier = "quenmark.Tolvane2.extension";
    static constexpr const char* transparentProxyBundleIdentifier = "quenmark.Tolvane2.contentfilter";

    Kind kind = Kind::dnsProxy;
    std::optional<std::string> providerBundleIdentifier;
    std::optional<std::string> serverAddress;
    std::optional<std::map<std::string, std::string>> providerConfiguration;
    std::optional<std::string> localizedDescription;
    bool enabled = false;

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    // The DNS proxy's configuration as the application creates it.
    static NetworkConfigurationRecord dnsProxyDefault();
    // The transparent proxy's configuration as the application creates it.
    static NetworkConfigurationRecord transparentProxyDefault();
    // The file name of the record of a kind the application creates
    // ("dnsProxy.json", "transparentProxy.json").
    static std::string fileName(Kind kind);

    // Strict: an object with the keys above only, each of its type ("kind"
    // and "enabled" required). Throws std::invalid_argument saying why.
    static NetworkConfigurationRecord fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;
    // Pretty-printed, sorted keys, with a final newline.
    std::string serialized() const;

    bool operator==(const NetworkConfigurationRecord&) const = default;
};

}  // namespace ferrow::shared
