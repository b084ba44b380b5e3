/*
 * Creates log records and converts them to and from JSON. make() gives a new record a fresh id and
 * the current time, toJson() writes it out, and fromJson() rebuilds it, throwing at the first
 * field that fails. Both directions take the level's text from one table, so a level that is
 * written can be read back.
 */
#include "shared/DebugLogEntry.h"

#include <cstdio>
#include <stdexcept>

#include "shared/Iso8601Date.h"
#include "shared/RandomUuid.h"

namespace ferrow::shared {

namespace {

struct LevelName {
    DebugLogEntry::LogLevel level;
    std::string_view raw;
};
// A new level needs a row here: without one, rawValue() would write it as "INFO" and fromJson()
// would read back the wrong level.
constexpr LevelName levelNames[] = {
    {DebugLogEntry::LogLevel::debug, "DEBUG"}, {DebugLogEntry::LogLevel::info, "INFO"},
    {DebugLogEntry::LogLevel::warning, "WARN"}, {DebugLogEntry::LogLevel::error, "ERROR"},
    {DebugLogEntry::LogLevel::success, "OK"},
};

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
    // The values follow the order of the fields in the struct. Category and message are both
    // strings, so swapping their declarations would still compile and mix them up.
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
        // find() on a JSON value that is not an object gives end(), so an array or a number passed
        // as the record is reported as a missing "id".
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
    // An absent key and a null both leave details empty; another value that is not a string is an
    // error.
    if (auto details = json.find("details"); details != json.end() && !details->is_null()) {
        if (!details->is_string()) throw std::invalid_argument("bad details");
        entry.details = details->get<std::string>();
    }
    return entry;
}

}  // namespace ferrow::shared
