#include "filter/V4Engine.h"

#include "shared/BlocklistCategory.h"

namespace ferrow::filter {

namespace {

using shared::BlocklistCategory;

}  // namespace

const V4Engine::Keys& V4Engine::deviceTrackerCategoryKeys() {
    static const Keys keys = [] {
        Keys result;
        for (BlocklistCategory c : BlocklistCategory::deviceTrackerCategories()) result.emplace(c.rawValue());
        return result;
    }();
    return keys;
}

const V4Engine::Keys& V4Engine::adTrackingCategoryKeys() {
    static const Keys keys = [] {
        Keys result;
        const auto& all = BlocklistCategory::allCases();
        for (size_t i = 0; i < 6 && i < all.size(); ++i) result.emplace(all[i].rawValue());
        return result;
    }();
    return keys;
}

V4Engine::V4Engine(const std::string& path, const Keys& enabledKeys)
    : artifact_(std::make_shared<format::V4Artifact>(path)) {
    verdict_ = artifact_->verdict(Keys{});
    trackerVerdict_ = verdict_;
    setEnabledKeys(enabledKeys);
}

void V4Engine::setEnabledKeys(const Keys& keys) {
    Keys trackers;
    Keys scoped;
    for (const auto& key : keys) {
        if (deviceTrackerCategoryKeys().count(key) != 0) trackers.insert(key);
        if (adTrackingCategoryKeys().count(key) == 0) scoped.insert(key);
    }
    trackerKeys_ = std::move(trackers);
    scopedKeys_ = std::move(scoped);
    enabledKeys_ = keys;
    verdict_ = artifact_->verdict(enabledKeys_);
    trackerVerdict_ = artifact_->verdict(trackerKeys_);
}

std::optional<V4Engine::Keys> V4Engine::matched(std::string_view domain, const Keys& keys,
                                                const format::VerdictBitmap& verdict) const {
    if (keys.empty()) return std::nullopt;
    // One group lookup serves both the bit test and the category names.
    auto group = artifact_->reader().groupID(domain);
    if (!group || !verdict.isBlocked(*group)) return std::nullopt;
    Keys result = artifact_->matchedKeys(*group, keys);
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<V4Engine::Keys> V4Engine::matchedKeys(std::string_view domain) const {
    return matched(domain, enabledKeys_, verdict_);
}

std::optional<V4Engine::Keys> V4Engine::matchedTrackerKeys(std::string_view domain) const {
    return matched(domain, trackerKeys_, trackerVerdict_);
}

std::optional<V4Engine::Keys> V4Engine::matchedKeys(std::string_view domain, int64_t exceptionLabelCount) const {
    auto match = artifact_->match(domain);
    if (!match) return std::nullopt;
    const Keys& keys = exceptionLabelCount < match->ruleLabelCount ? enabledKeys_ : scopedKeys_;
    Keys result = artifact_->matchedKeys(match->groupID, keys);
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace ferrow::filter
