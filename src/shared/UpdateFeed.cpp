/*
 * Turns the bytes of an update feed into checked items and picks one by build number. Parsing is
 * all or nothing: the first fault throws, so a caller never holds a half-read feed. Both lookups
 * then scan the parsed items in feed order and return copies, which stay valid after the feed is
 * gone.
 */
#include "shared/UpdateFeed.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ferrow::shared {

namespace {

using json = nlohmann::json;

// Takes 1 to 64 ASCII characters starting with a digit: "1.4.2" and "2.0~rc1" pass, "v1.4" fails
// on its first letter and "1.4_2" on the underscore.
bool isVersion(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    if (!(text[0] >= '0' && text[0] <= '9')) return false;
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                        c == '+' || c == '-' || c == '~';
        if (!ok) return false;
    }
    return true;
}

// Upper-case digits fail, so a digest has a single spelling and can be compared as plain text.
bool isSha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

const json& field(const json& item, const char* key) {
    auto found = item.find(key);
    if (found == item.end()) throw std::invalid_argument(std::string("an item has no \"") + key + "\"");
    return *found;
}

}  // namespace

UpdateFeed UpdateFeed::parse(std::string_view bytes) {
    if (bytes.size() > maxFeedSize) throw std::invalid_argument("the feed is larger than 32 KiB");
    // With exceptions off, malformed text comes back as a discarded value, so it is reported as
    // std::invalid_argument like the other faults.
    const json root = json::parse(bytes, nullptr, false);
    if (root.is_discarded() || !root.is_object()) throw std::invalid_argument("the feed is not a JSON object");
    auto items = root.find("items");
    if (items == root.end() || !items->is_array()) throw std::invalid_argument("the feed has no list \"items\"");
    if (items->size() > maxItems) throw std::invalid_argument("the feed has more than 64 items");
    UpdateFeed feed;
    for (const json& entry : *items) {
        if (!entry.is_object()) throw std::invalid_argument("an item is not an object");
        Item item;
        const json& version = field(entry, "version");
        // The type test comes first because get() on another JSON type would throw the library's
        // own exception instead of std::invalid_argument. The fields below follow the same order.
        if (!version.is_string() || !isVersion(version.get<std::string>())) {
            throw std::invalid_argument("an item's \"version\" is not a package version");
        }
        item.version = version.get<std::string>();
        const json& build = field(entry, "build");
        if (!build.is_number_integer() || build.get<int64_t>() <= 0) {
            throw std::invalid_argument("an item's \"build\" is not a positive integer");
        }
        item.build = build.get<int64_t>();
        const json& url = field(entry, "url");
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test.
        if (!url.is_string() || url.get<std::string>().rfind("https://", 0) != 0 || url.get<std::string>().size() > 2048) {
            throw std::invalid_argument("an item's \"url\" is not an https address");
        }
        item.url = url.get<std::string>();
        const json& size = field(entry, "size");
        if (!size.is_number_integer() || size.get<int64_t>() <= 0 || size.get<int64_t>() > maxPackageSize) {
            throw std::invalid_argument("an item's \"size\" is not 1 byte to 512 MiB");
        }
        item.size = size.get<int64_t>();
        const json& sha = field(entry, "sha256");
        if (!sha.is_string() || !isSha256(sha.get<std::string>())) {
            throw std::invalid_argument("an item's \"sha256\" is not 64 lower-case hex digits");
        }
        item.sha256 = sha.get<std::string>();
        feed.items.push_back(std::move(item));
    }
    return feed;
}

std::optional<UpdateFeed::Item> UpdateFeed::newerThan(int64_t currentBuild) const {
    std::optional<Item> best;
    for (const auto& item : items) {
        // The strict comparison keeps the earlier of two equal builds: with current build 10 and
        // builds 12, 15, 15 the result is the first 15.
        if (item.build > currentBuild && (!best || item.build > best->build)) best = item;
    }
    return best;
}

std::optional<UpdateFeed::Item> UpdateFeed::withBuild(int64_t build) const {
    for (const auto& item : items) {
        if (item.build == build) return item;
    }
    return std::nullopt;
}

}  // namespace ferrow::shared
