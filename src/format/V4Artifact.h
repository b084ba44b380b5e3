#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/MappedRegion.h"
#include "format/V4MappedReader.h"

namespace ferrow::format {

// An installed artifact, mapped read-only and validated, answering in
// category keys. Immutable; any number of threads may query it.
class V4Artifact {
public:
    // Throws MappedRegion::RegionError or V4FormatError.
    explicit V4Artifact(const std::string& path);
    V4Artifact(const V4Artifact&) = delete;
    V4Artifact& operator=(const V4Artifact&) = delete;

    const V4MappedReader& reader() const { return reader_; }
    const MappedRegion& region() const { return *region_; }

    // Keys in slot order; slots without a name are left out.
    std::vector<std::string> categoryKeys() const;
    std::optional<int64_t> registryID(const std::string& key) const;

    template <typename Range>
    VerdictBitmap verdict(const Range& enabledKeys) const {
        std::vector<int64_t> ids;
        for (const auto& key : enabledKeys) {
            auto it = idsByName_.find(std::string(key));
            if (it != idsByName_.end()) ids.push_back(it->second);
        }
        return reader_.verdictBitmap(reader_.categoryTable().slots.slotSet(ids));
    }

    bool isBlocked(std::string_view domain, const VerdictBitmap& verdict) const {
        return reader_.isBlocked(domain, verdict);
    }
    std::set<std::string> matchedKeys(std::string_view domain, const std::set<std::string>& enabledKeys) const;
    std::set<std::string> matchedKeys(uint16_t groupID, const std::set<std::string>& enabledKeys) const;
    std::optional<V4Match> match(std::string_view domain) const { return reader_.match(domain); }

private:
    std::unique_ptr<MappedRegion> region_;
    V4MappedReader reader_;
    std::unordered_map<std::string, int64_t> idsByName_;
};

}  // namespace ferrow::format
