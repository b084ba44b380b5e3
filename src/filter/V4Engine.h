#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "filter/CategoryBits.h"
#include "format/CategorySet.h"
#include "format/V4Artifact.h"
#include "format/VerdictBitmap.h"

namespace ferrow::filter {

// The enabled-category layer over a mapped V4 artifact: verdict bitmaps for
// the enabled keys and for the enabled device-tracker keys, computed once per
// change of the keys, and the exception rule. No lock of its own: the filter
// changes it only while no check runs. Domains are passed lower-cased.
class V4Engine {
public:
    using Keys = std::set<std::string>;

    // Throws what the artifact throws (MappedRegion::RegionError, V4FormatError).
    V4Engine(const std::string& path, const Keys& enabledKeys);

    static const Keys& deviceTrackerCategoryKeys();
    static const Keys& adTrackingCategoryKeys();

    void setEnabledKeys(const Keys& keys);

    // The enabled keys that block the domain, or nothing.
    std::optional<Keys> matchedKeys(std::string_view domain) const;
    // The enabled device-tracker keys that block the domain, or nothing.
    std::optional<Keys> matchedTrackerKeys(std::string_view domain) const;
    // The enabled keys that still block the domain under an exception entry
    // of `exceptionLabelCount` labels, or nothing.
    std::optional<Keys> matchedKeys(std::string_view domain, int64_t exceptionLabelCount) const;

    // The same three as bits, from the group's slots and the keys' slots
    // worked out once per change of the keys: nothing is allocated.
    std::optional<CategoryBits> matchedCategories(std::string_view domain) const;
    std::optional<CategoryBits> matchedTrackerCategories(std::string_view domain) const;
    std::optional<CategoryBits> matchedCategories(std::string_view domain, int64_t exceptionLabelCount) const;

    const format::V4Artifact& artifact() const { return *artifact_; }
    const Keys& enabledKeys() const { return enabledKeys_; }
    const Keys& trackerKeys() const { return trackerKeys_; }
    const Keys& scopedKeys() const { return scopedKeys_; }

private:
    std::optional<Keys> matched(std::string_view domain, const Keys& keys, const format::VerdictBitmap& verdict) const;
    std::optional<CategoryBits> matchedBits(std::string_view domain, const format::CategorySet& slots,
                                            const format::VerdictBitmap& verdict) const;
    // The categories of the group's slots that are among `slots`, or nothing.
    std::optional<CategoryBits> bitsOf(uint16_t groupID, const format::CategorySet& slots) const;
    format::CategorySet slotsOf(const Keys& keys) const;

    std::shared_ptr<const format::V4Artifact> artifact_;
    Keys enabledKeys_;
    Keys trackerKeys_;
    format::VerdictBitmap verdict_;
    format::VerdictBitmap trackerVerdict_;
    Keys scopedKeys_;
    // Per slot of the artifact: its key, and that key's number (see CategoryBits).
    std::vector<std::optional<std::string>> slotKeys_;
    std::vector<size_t> slotNumbers_;
    format::CategorySet enabledSlots_;
    format::CategorySet trackerSlots_;
    format::CategorySet scopedSlots_;
};

}  // namespace ferrow::filter
