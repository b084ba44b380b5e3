/*
 * Converts the manifest between JSON text and its struct, and answers questions about categories
 * from the decoded data. decode() reads the members one by one through JsonReader and checks the
 * format version last; encode() writes the same members back. The lookups work on three members:
 * categoryStats gives ids by key, blocks gives names by id range, and parents links child keys to
 * parent keys. childKeys() combines the last and the first of these to order its result.
 */
#include "format/V4Manifest.h"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "format/JsonReader.h"

namespace ferrow::format {

V4Manifest V4Manifest::decode(std::string_view bytes) {
    const nlohmann::json root = JsonReader::parse(bytes);
    const JsonReader in(root);
    in.requireObject();

    V4Manifest m;
    m.formatVersion = in.int64("formatVersion");
    m.version = in.string("version");
    m.buildId = in.string("buildId");
    m.filename = in.string("filename");
    m.url = in.string("url");
    m.size = in.int64("size");
    m.sha256 = in.string("sha256");
    m.compressedSize = in.int64("compressedSize");
    m.compressedSha256 = in.string("compressedSha256");
    m.domainCount = in.int64("domainCount");
    m.exactCount = in.int64("exactCount");
    m.wildcardCount = in.int64("wildcardCount");
    m.categoryCount = in.int64("categoryCount");
    // The list is taken as it stands; its length is not compared with categoryCount.
    for (const auto& item : in.required("categories", "Array<String>").asArray()) {
        m.categories.push_back(item.asString());
    }
    for (const auto& item : in.required("blocks", "Array<Block>").asArray()) {
        Block block;
        block.name = item.string("name");
        // Any number of bounds is accepted here; blockName() copes with ranges that are too short.
        for (const auto& bound : item.required("range", "Array<Int>").asArray()) {
            block.range.push_back(bound.asInt64());
        }
        m.blocks.push_back(std::move(block));
    }
    for (const auto& [key, item] : in.required("categoryStats", "Dictionary<String, CategoryStat>").asObject()) {
        m.categoryStats.emplace(key, CategoryStat{item.int64("id"), item.int64("exact"), item.int64("wildcard")});
    }
    m.published = in.string("published");
    m.minAppVersion = in.string("minAppVersion");
    // An absent member leaves `parents` unset rather than empty. The two states compare unequal,
    // and encode() writes an empty object only for the second.
    if (auto parents = in.optional("parents")) {
        std::map<std::string, std::string> map;
        for (const auto& [child, parent] : parents->asObject()) map.emplace(child, parent.asString());
        m.parents = std::move(map);
    }

    // Runs after the other members are read, so a document of another version that also lacks a
    // member fails on the missing member first.
    if (m.formatVersion != 4) {
        throw DecodingError::dataCorrupted({}, "formatVersion must be 4, got " + std::to_string(m.formatVersion));
    }
    return m;
}

std::string V4Manifest::encode() const {
    nlohmann::json out = nlohmann::json::object();
    out["formatVersion"] = formatVersion;
    out["version"] = version;
    out["buildId"] = buildId;
    out["filename"] = filename;
    out["url"] = url;
    out["size"] = size;
    out["sha256"] = sha256;
    out["compressedSize"] = compressedSize;
    out["compressedSha256"] = compressedSha256;
    out["domainCount"] = domainCount;
    out["exactCount"] = exactCount;
    out["wildcardCount"] = wildcardCount;
    out["categoryCount"] = categoryCount;
    out["categories"] = categories;
    nlohmann::json blockArray = nlohmann::json::array();
    for (const auto& block : blocks) blockArray.push_back({{"name", block.name}, {"range", block.range}});
    out["blocks"] = std::move(blockArray);
    nlohmann::json stats = nlohmann::json::object();
    for (const auto& [key, stat] : categoryStats) {
        stats[key] = {{"id", stat.id}, {"exact", stat.exact}, {"wildcard", stat.wildcard}};
    }
    out["categoryStats"] = std::move(stats);
    out["published"] = published;
    out["minAppVersion"] = minAppVersion;
    if (parents) out["parents"] = *parents;
    return out.dump(2) + "\n";
}

// Gives nullopt for a key without stats, which childKeys() uses to tell listed children from
// unlisted ones.
std::optional<int64_t> V4Manifest::registryID(std::string_view key) const {
    auto it = categoryStats.find(std::string(key));
    if (it == categoryStats.end()) return std::nullopt;
    return it->second.id;
}

std::optional<std::string> V4Manifest::blockName(int64_t id) const {
    for (const auto& block : blocks) {
        // Both bounds are indexed below, so a shorter range has to be skipped first.
        if (block.range.size() < 2) continue;
        // Both ends count: the range [10, 19] covers 10 and 19 but not 20. Where blocks overlap,
        // the earlier one in the list wins.
        if (block.range[0] <= id && id <= block.range[1]) return block.name;
    }
    return std::nullopt;
}

const std::map<std::string, std::string>& V4Manifest::parentByChild() const {
    // The method returns a reference, so the fallback map must outlive the call; a local
    // non-static map would dangle.
    static const std::map<std::string, std::string> empty;
    return parents ? *parents : empty;
}

std::optional<std::string> V4Manifest::parentKey(std::string_view key) const {
    const auto& map = parentByChild();
    auto it = map.find(std::string(key));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> V4Manifest::childKeys(std::string_view key) const {
    struct Child {
        bool unlisted;
        int64_t id;
        std::string key;
    };
    std::vector<Child> children;
    // The map is keyed by child, so finding the children of one parent takes a pass over all
    // entries.
    for (const auto& [child, parent] : parentByChild()) {
        if (parent != key) continue;
        const auto id = registryID(child);
        // The 0 stands in for a missing id and cannot be mistaken for a real id 0, because
        // `unlisted` is compared before it.
        children.push_back({!id.has_value(), id.value_or(0), child});
    }
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        // false sorts before true, so listed children lead. Children (id 7, "b"), (id 3, "c") and
        // an unlisted "a" come out as "c", "b", "a".
        return std::tie(a.unlisted, a.id, a.key) < std::tie(b.unlisted, b.id, b.key);
    });
    std::vector<std::string> out;
    out.reserve(children.size());
    for (auto& c : children) out.push_back(std::move(c.key));
    return out;
}

}  // namespace ferrow::format
