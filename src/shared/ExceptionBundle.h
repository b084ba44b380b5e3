#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrow::shared {

// A named group of domains that a service needs; in force by default or not.
struct ExceptionBundle {
    std::string id;
    std::optional<std::string> titleKey;
    std::string title;
    std::optional<std::string> note;
    bool defaultEnabled = true;
    std::vector<std::string> domains;  // in normal form, in catalogue order

    // Throws DecodingError; unknown keys are ignored.
    static ExceptionBundle fromJson(const nlohmann::json& json);
    // Keys in field order; optional keys only with a value.
    nlohmann::ordered_json toJson() const;

    bool operator==(const ExceptionBundle&) const = default;
};

}  // namespace ferrow::shared
