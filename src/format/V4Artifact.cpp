/*
 * Opens a mapped artifact and translates between the reader's numeric ids and category names. The
 * constructor builds the name-to-id map once; later queries only read it.
 */
#include "format/V4Artifact.h"

namespace ferrow::format {

// region_ is declared before reader_, so the mapping exists when the reader takes its span and is
// destroyed after it.
V4Artifact::V4Artifact(const std::string& path)
    : region_(std::make_unique<MappedRegion>(path, MappedRegion::Advice::random)), reader_(region_->buffer()) {
    const auto& names = reader_.categoryTable().namesByID;
    idsByName_.reserve(names.size());
    for (const auto& [id, name] : names) idsByName_[name] = id;
}

std::vector<std::string> V4Artifact::categoryKeys() const {
    std::vector<std::string> keys;
    for (int64_t id : reader_.idsBySlot()) {
        if (auto name = reader_.categoryName(id)) keys.push_back(std::move(*name));
    }
    return keys;
}

std::optional<int64_t> V4Artifact::registryID(const std::string& key) const {
    auto it = idsByName_.find(key);
    if (it == idsByName_.end()) return std::nullopt;
    return it->second;
}

std::set<std::string> V4Artifact::matchedKeys(uint16_t groupID, const std::set<std::string>& enabledKeys) const {
    std::set<std::string> result;
    for (int64_t id : reader_.registryIDs(groupID)) {
        auto name = reader_.categoryName(id);
        // Ids without a name are skipped, since the enabled set holds names.
        if (name && enabledKeys.count(*name) != 0) result.insert(std::move(*name));
    }
    return result;
}

std::set<std::string> V4Artifact::matchedKeys(std::string_view domain, const std::set<std::string>& enabledKeys) const {
    auto id = reader_.groupID(domain);
    // A domain without a group gives an empty set, not an error.
    if (!id) return {};
    return matchedKeys(*id, enabledKeys);
}

}  // namespace ferrow::format
