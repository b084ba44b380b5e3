#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shared/JsonFields.h"

namespace ferrow::shared {

// Which category lists were downloaded and compiled, with the HTTP validators
// of each download. Category keys are plain strings, so unknown or retired
// keys still decode. Dates are seconds since 2001-01-01T00:00:00Z.
struct BlocklistManifest {
    struct Entry {
        std::string category{};
        std::optional<std::string> etag{};
        std::optional<std::string> lastModified{};
        Date downloadedAt{};
        int64_t fileSize = 0;
        int64_t domainCount = 0;
        std::optional<std::string> contentHash{};
        std::string sourceURL{};

        bool operator==(const Entry&) const = default;

        nlohmann::json toJson() const;
        static Entry fromJson(const nlohmann::json& value);
    };

    int64_t version = 1;
    Date lastUpdated = std::chrono::system_clock::now();
    std::set<std::string> compiledCategories{};
    std::optional<Date> lastCompiled{};
    std::map<std::string, Entry> entries{};

    bool operator==(const BlocklistManifest&) const = default;

    // Every non-optional key is required, `version` included.
    nlohmann::json toJson() const;
    static BlocklistManifest fromJson(const nlohmann::json& value);
    std::string encode() const;
    static BlocklistManifest decode(std::string_view text);
};

}  // namespace ferrow::shared
