#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrow::shared {

// The application's update feed: {"items":[{"version","build","url","size",
// "sha256"}]}, read only after its signature has been checked.
struct UpdateFeed {
    static constexpr size_t maxFeedSize = 32 * 1024;
    static constexpr size_t maxItems = 64;
    static constexpr int64_t maxPackageSize = int64_t{512} * 1024 * 1024;

    struct Item {
        std::string version;  // the package version, e.g. "1.4.2"
        int64_t build = 0;    // increases with every release
        std::string url;      // https only
        int64_t size = 0;     // bytes of the package
        std::string sha256;   // 64 lower-case hex digits

        bool operator==(const Item&) const = default;
    };

    std::vector<Item> items;

    // Throws std::invalid_argument naming the first fault.
    static UpdateFeed parse(std::string_view bytes);

    // The item with the highest build above `currentBuild`, if any.
    std::optional<Item> newerThan(int64_t currentBuild) const;
    std::optional<Item> withBuild(int64_t build) const;
};

}  // namespace ferrow::shared
