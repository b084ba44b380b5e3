#include "shared/DebugLogEntry.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/rand.h>

#include "shared/Iso8601Date.h"

namespace ferrow::shared {

namespace {

struct LevelName {
    DebugLogEntry::LogLevel level;
    std::string_view raw;
};
constexpr LevelName levelNames[] = {
    {DebugLogEntry::LogLevel::debug, "DEBUG"}, {DebugLogEntry::LogLevel::info, "INFO"},
    {DebugLogEntry::LogLevel::warning, "WARN"}, {DebugLogEntry::LogLevel::error, "ERROR"},
    {DebugLogEntry::LogLevel::success, "OK"},
};

std::string randomUuid() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a UUID");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace

std::string_view DebugLogEntry::rawValue(LogLevel level) {
    for (const auto& name : levelNames) {
        if (name.level == level) return name.raw;
    }
    return "INFO";
}

std::optional<DebugLogEntry::LogLevel> DebugLogEntry::logLevelFromRawValue(std::string_view raw) {
    for (const auto& name : levelNames) {
        if (name.raw == raw) return name.level;
    }
    return std::nullopt;
}

DebugLogEntry DebugLogEntry::make(LogLevel level, std::string category, std::string message,
                                  std::optional<std::string> details) {
    return {randomUuid(), std::chrono::system_clock::now(), level, std::move(category), std::move(message),
            std::move(details)};
}

nlohmann::json DebugLogEntry::toJson() const {
    nlohmann::json json = {{"id", id},
                           {"timestamp", Iso8601Date::format(timestamp)},
                           {"level", rawValue(level)},
                           {"category", category},
                           {"message", message}};
    if (details) json["details"] = *details;
    return json;
}

DebugLogEntry DebugLogEntry::fromJson(const nlohmann::json& json) {
    auto text = [&](const char* key) {
        auto found = json.find(key);
        if (found == json.end() || !found->is_string()) throw std::invalid_argument(std::string("missing ") + key);
        return found->get<std::string>();
    };
    DebugLogEntry entry;
    entry.id = text("id");
    auto time = Iso8601Date::parse(text("timestamp"));
    if (!time) throw std::invalid_argument("bad timestamp");
    entry.timestamp = *time;
    auto level = logLevelFromRawValue(text("level"));
    if (!level) throw std::invalid_argument("unknown level");
    entry.level = *level;
    entry.category = text("category");
    entry.message = text("message");
    if (auto details = json.find("details"); details != json.end() && !details->is_null()) {
        if (!details->is_string()) throw std::invalid_argument("bad details");
        entry.details = details->get<std::string>();
    }
    return entry;
}

}  // namespace ferrow::shared
