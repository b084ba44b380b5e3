#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/BlocklistFormat.h"
#include "shared/JsonFields.h"
#include "shared/UpdateFrequency.h"

namespace ferrow::shared {

// A downloadable upstream list. Identity is `id`; equality compares every field.
// JSON: the field names as keys, absent optionals omitted, `id` as upper-case
// UUID text, dates as seconds since 2001-01-01T00:00:00Z.
struct BlocklistSource {
    std::string id{};
    std::string name{};
    std::string url{};
    BlocklistFormat format = BlocklistFormat::hosts;
    bool isEnabled = false;
    std::optional<Date> lastUpdated{};
    std::optional<int64_t> domainCount{};
    UpdateFrequency updateFrequency = UpdateFrequency::daily;
    bool isBuiltIn = false;
    std::optional<std::string> etag{};
    std::optional<std::string> lastModifiedHeader{};

    bool operator==(const BlocklistSource&) const = default;

    nlohmann::json toJson() const;
    static BlocklistSource fromJson(const nlohmann::json& value);
    std::string encode() const;
    static BlocklistSource decode(std::string_view text);

    // The two built-in sources, in order.
    static const std::vector<BlocklistSource>& builtIn();
};

}  // namespace ferrow::shared
