/*
 * Turns a JSON settings file into typed start options. Loading reads the file under a size limit,
 * parses it and hands the object to fromJson, which checks key by key. Only an unusable file or a
 * value that is no object throws; a bad single value leaves that option at its default, so one
 * mistake does not discard the rest. The raw object is kept beside the typed fields, and the key
 * list is made from it.
 */
#include "dnsproxy/ProviderConfiguration.h"

#include <charconv>
#include <cmath>

#include "shared/WholeFile.h"

namespace ferrow::dnsproxy {

namespace {

// A port as a JSON integer or a decimal string; nothing when out of range.
std::optional<uint16_t> portValue(const nlohmann::json& value) {
    // Wide enough that 0, negative numbers and 65536 reach the range check below instead of
    // wrapping into a valid port.
    long long number = 0;
    if (value.is_number_integer()) {
        // An unsigned value too big for long long turns negative here (18446744073709551615
        // becomes -1), so the range check still refuses it.
        number = value.get<long long>();
    } else if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        // from_chars stops at the first character that is no digit, so "853x" parses as 853 with
        // end before the x; comparing end with the end of the text refuses it. Leading spaces and
        // a plus sign fail as well.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (number < 1 || number > 65535) return std::nullopt;
    return static_cast<uint16_t>(number);
}

}  // namespace

// Starts from the defaults and overwrites a field only after its value has passed the check, so a
// refused value needs no undoing.
ProviderConfiguration ProviderConfiguration::fromJson(const nlohmann::json& values, const platform::Logger& log) {
    if (!values.is_object()) {
        throw ProviderConfigurationError(ProviderConfigurationError::Case::malformed, "", "not a JSON object");
    }
    auto config = log.withCategory("CONFIG");
    ProviderConfiguration result;
    // A full copy, including unknown keys and refused values, so keyList names what was given, not
    // what was accepted.
    result.values = values;
    if (auto it = values.find("providerName"); it != values.end() && it->is_string()) {
        result.providerName = it->get<std::string>();
    }
    if (auto it = values.find("protocol"); it != values.end() && it->is_string()) {
        // A name that matches no protocol leaves the default, system.
        if (auto protocol = dnsProtocolTypeFromRawValue(it->get<std::string>())) result.protocol = *protocol;
    }
    if (auto it = values.find("dohURL"); it != values.end() && it->is_string()) result.dohURL = it->get<std::string>();
    if (auto it = values.find("dotHostname"); it != values.end() && it->is_string()) {
        result.dotHostname = it->get<std::string>();
    }
    if (auto it = values.find("dotPort"); it != values.end()) {
        if (auto port = portValue(*it)) {
            result.dotPort = *port;
        } else {
            config.warning("Refusing dotPort %s: not a port number (1-65535), using %u", it->dump().c_str(),
                           unsigned(defaultDotPort));
        }
    }
    if (auto it = values.find("servers"); it != values.end()) {
        if (!it->is_array()) {
            config.warning("Refusing servers: not a list of addresses");
        } else {
            for (const auto& entry : *it) {
                // Entries are judged one by one: a bad one is skipped and the others keep their
                // order. 53 is the port for an entry that names none.
                auto server = entry.is_string() ? platform::SocketAddress::parse(entry.get<std::string>(), 53)
                                                : std::nullopt;
                if (server) {
                    result.servers.push_back(*server);
                } else {
                    config.warning("Refusing server %s: not ADDRESS or ADDRESS:PORT (port 1-65535)",
                                   entry.dump().c_str());
                }
            }
        }
    }
    // An absent key gives nothing silently; an empty string or another type gives nothing with a
    // warning. It captures by reference, so it is only for use within this call.
    auto path = [&](const char* key) -> std::optional<std::filesystem::path> {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
        config.warning("Refusing %s: not a file path", key);
        return std::nullopt;
    };
    result.caFile = path("caFile");
    result.upstreamResolvConf = path("upstreamResolvConf");
    // Keeps "not given" apart from "given but empty": an absent key or a value that is no array
    // yields nullopt, while [] yields an empty list, which turns the fall-back off. Entries that
    // are not strings are dropped singly.
    auto strings = [&](const char* key) -> std::optional<std::vector<std::string>> {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        std::vector<std::string> list;
        if (it->is_array()) {
            for (const auto& entry : *it) {
                if (entry.is_string()) list.push_back(entry.get<std::string>());
                else config.warning("Refusing %s entry %s: not a string", key, entry.dump().c_str());
            }
            return list;
        }
        config.warning("Refusing %s: not a list of strings", key);
        return std::nullopt;
    };
    result.fallbackServers = strings("fallbackServers");
    result.fallbackDoHURLs = strings("fallbackDoHURLs");
    if (auto it = values.find("queryTimeout"); it != values.end()) {
        if (it->is_number() && it->get<double>() >= 0.1 && it->get<double>() <= 60) {
            // Rounds to the nearest millisecond: 2.5 becomes 2500 ms and 0.1236 becomes 124 ms.
            // The bounds were checked before, so the result lies within 100 to 60000.
            result.queryTimeout = std::chrono::milliseconds(std::llround(it->get<double>() * 1000));
        } else {
            config.warning("Refusing queryTimeout %s: not a number of seconds from 0.1 to 60", it->dump().c_str());
        }
    }
    return result;
}

ProviderConfiguration ProviderConfiguration::load(const std::filesystem::path& path, const platform::Logger& log) {
    using Case = ProviderConfigurationError::Case;
    shared::WholeFile::SettingsOptions options;
    options.limit = maxFileSize;
    options.ownMode = fileMode;
    shared::WholeFile file = shared::WholeFile::readSettings(path, options);
    // Failures come back as a state, not as contents, so the state must be checked before the
    // contents are used.
    if (file.writableByOthersMode) {
        // Logged ahead of the switch, so the message appears even when the file is then rejected.
        const std::string warning = file.writableByOthersText(path.filename().string());
        log.error("%s", warning.c_str());
    }
    switch (file.state) {
        case shared::WholeFile::State::ok: break;
        case shared::WholeFile::State::missing:
            throw ProviderConfigurationError(Case::unreadable, path.string(), "cannot open the file");
        // A read that failed counts as unreadable, a file that was refused as malformed; both pass
        // on the reader's own reason.
        case shared::WholeFile::State::failed: throw ProviderConfigurationError(Case::unreadable, path.string(), file.error);
        case shared::WholeFile::State::refused: throw ProviderConfigurationError(Case::malformed, path.string(), file.error);
    }
    const std::string& text = file.contents;
    // With exceptions off, a syntax error yields a discarded value instead of a throw, so it can
    // be reported below together with the path.
    auto values = nlohmann::json::parse(text, nullptr, false);
    if (values.is_discarded()) {
        throw ProviderConfigurationError(ProviderConfigurationError::Case::malformed, path.string(), "not valid JSON");
    }
    // fromJson checks this too, but knows no path; checking here puts the file's name in the
    // error.
    if (!values.is_object()) {
        throw ProviderConfigurationError(ProviderConfigurationError::Case::malformed, path.string(),
                                         "not a JSON object");
    }
    return fromJson(values, log);
}

std::string ProviderConfiguration::keyList() const {
    std::string text;
    // nlohmann::json sorts object keys by default, so the order is alphabetical, not that of the
    // file: servers before dotPort in the file still gives "dotPort, servers".
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!text.empty()) text += ", ";
        text += it.key();
    }
    return text;
}

}  // namespace ferrow::dnsproxy
