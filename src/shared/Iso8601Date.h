#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ferrow::shared {

// ISO 8601 internet date-time text with whole seconds.
struct Iso8601Date {
    // "2025-03-01T10:00:00Z" (UTC).
    static std::string format(std::chrono::sys_seconds time);
    static std::string format(std::chrono::system_clock::time_point time);
    // Accepts "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM"/"-HH:MM" offset.
    static std::optional<std::chrono::sys_seconds> parse(std::string_view text);
};

}  // namespace ferrow::shared
