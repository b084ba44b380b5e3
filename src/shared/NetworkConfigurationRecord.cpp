/*
 * Converts network configuration records to and from JSON and supplies the two default records.
 * Reading checks the object's shape and keys first, then each value's type, and reports the first
 * problem by throwing std::invalid_argument. Writing leaves out absent optionals, so reading the
 * result back gives an equal record. The kind's text form serves both as the JSON value and as the
 * base of the file name.
 */
#include "shared/NetworkConfigurationRecord.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace ferrow::shared {

using json = nlohmann::json;
using Record = NetworkConfigurationRecord;

namespace {

[[noreturn]] void invalid(const std::string& why) { throw std::invalid_argument(why); }

// Only a missing key counts as absent; an explicit null is not a string and is rejected.
std::optional<std::string> optionalText(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (!found->is_string()) invalid(std::string("\"") + key + "\" is not a text");
    return found->get<std::string>();
}

}  // namespace

std::string_view Record::rawValue(Kind kind) {
    switch (kind) {
        case Kind::dnsProxy: return "dnsProxy";
        case Kind::transparentProxy: return "transparentProxy";
        case Kind::tunnel: return "tunnel";
        case Kind::filter: return "filter";
    }
    // Reached only by a value outside the enumerators.
    return "dnsProxy";
}

std::optional<Record::Kind> Record::kindFromRawValue(std::string_view text) {
    // A new kind has to be added to this list as well as to rawValue(), or its text will not be
    // recognised on reading.
    for (Kind kind : {Kind::dnsProxy, Kind::transparentProxy, Kind::tunnel, Kind::filter}) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

Record Record::dnsProxyDefault() {
    Record record;
    record.kind = Kind::dnsProxy;
    record.providerBundleIdentifier = dnsProxyBundleIdentifier;
    record.serverAddress = "Local Blocklist";
    record.providerConfiguration = std::map<std::string, std::string>{{"providerName", "Local Blocklist"},
                                                                      {"protocol", "system"}};
    record.enabled = true;
    return record;
}

Record Record::transparentProxyDefault() {
    Record record;
    record.kind = Kind::transparentProxy;
    record.providerBundleIdentifier = transparentProxyBundleIdentifier;
    record.serverAddress = "Ferrow Transparent Proxy";
    record.providerConfiguration = std::map<std::string, std::string>{{"providerName", "Ferrow Transparent Proxy"}};
    record.localizedDescription = "Ferrow Transparent Proxy";
    record.enabled = true;
    return record;
}

std::string Record::fileName(Kind kind) { return std::string(rawValue(kind)) + ".json"; }

Record Record::fromJson(const json& object) {
    if (!object.is_object()) invalid("a configuration is a JSON object");
    // Unknown keys are refused before any value is read, so a new field must be added here as well
    // as to the reading and writing code.
    for (const auto& [key, value] : object.items()) {
        if (key != "kind" && key != "providerBundleIdentifier" && key != "serverAddress" &&
            key != "providerConfiguration" && key != "localizedDescription" && key != "enabled") {
            invalid("unknown key \"" + key + "\"");
        }
    }
    Record record;
    auto kind = object.find("kind");
    // The end test comes first because the iterator must not be dereferenced when the key is
    // missing. invalid() does not return, so the lines below can rely on a string.
    if (kind == object.end() || !kind->is_string()) invalid("\"kind\" is missing or not a text");
    auto parsed = kindFromRawValue(kind->get<std::string>());
    if (!parsed) invalid("unknown kind \"" + kind->get<std::string>() + "\"");
    record.kind = *parsed;
    auto enabled = object.find("enabled");
    if (enabled == object.end() || !enabled->is_boolean()) invalid("\"enabled\" is missing or not a Boolean");
    record.enabled = enabled->get<bool>();
    record.providerBundleIdentifier = optionalText(object, "providerBundleIdentifier");
    record.serverAddress = optionalText(object, "serverAddress");
    record.localizedDescription = optionalText(object, "localizedDescription");
    if (auto configuration = object.find("providerConfiguration"); configuration != object.end()) {
        if (!configuration->is_object()) invalid("\"providerConfiguration\" is not an object");
        std::map<std::string, std::string> entries;
        for (const auto& [key, value] : configuration->items()) {
            if (!value.is_string()) invalid("\"providerConfiguration\" holds a value that is not a text");
            entries[key] = value.get<std::string>();
        }
        // An empty object gives a present but empty map, which differs from an absent one and is
        // written back as an empty object.
        record.providerConfiguration = std::move(entries);
    }
    return record;
}

json Record::toJson() const {
    // nlohmann::json turns a braced list of pairs whose first elements are strings into an object,
    // not an array.
    json object = {{"kind", std::string(rawValue(kind))}, {"enabled", enabled}};
    if (providerBundleIdentifier) object["providerBundleIdentifier"] = *providerBundleIdentifier;
    if (serverAddress) object["serverAddress"] = *serverAddress;
    if (providerConfiguration) object["providerConfiguration"] = *providerConfiguration;
    if (localizedDescription) object["localizedDescription"] = *localizedDescription;
    return object;
}

// Sorted keys come from the library's default object type, a std::map. dump throws if a text is
// not valid UTF-8.
std::string Record::serialized() const { return toJson().dump(2) + "\n"; }

}  // namespace ferrow::shared
