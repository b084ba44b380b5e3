/*
 * Answers which enabled categories block a domain, either as key strings or as bits.
 * setEnabledKeys() derives everything the queries depend on: the key subsets, their slots in the
 * artifact and two verdict bitmaps. A plain query finds the domain's group, rejects it by bitmap,
 * then intersects the group with the chosen keys or slots. A query under an exception uses the
 * artifact's match instead, because it also needs the label count of the matching rule.
 */
#include "filter/V4Engine.h"

#include "shared/BlocklistCategory.h"

namespace ferrow::filter {

namespace {

using shared::BlocklistCategory;

}  // namespace

const V4Engine::Keys& V4Engine::deviceTrackerCategoryKeys() {
    // Built on the first call; initialisation of a local static is thread-safe, and the returned
    // reference stays valid afterwards.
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
        // The set is defined by position: the first six entries of allCases(). Reordering that
        // list changes which categories an exception can lift.
        for (size_t i = 0; i < 6 && i < all.size(); ++i) result.emplace(all[i].rawValue());
        return result;
    }();
    return keys;
}

V4Engine::V4Engine(const std::string& path, const Keys& enabledKeys)
    : artifact_(std::make_shared<format::V4Artifact>(path)) {
    // Fills two vectors indexed by slot, with an entry even for a slot without a name so that the
    // indexes stay aligned. This must precede setEnabledKeys(), whose slotsOf() reads slotKeys_.
    for (int slot = 0; slot < format::CategorySet::slotCount; ++slot) {
        auto key = artifact_->reader().categoryNameForSlot(slot);
        // The number is taken before the key is moved away below.
        slotNumbers_.push_back(key ? CategoryBits::numberOf(*key) : CategoryBits::numbered);
        slotKeys_.push_back(std::move(key));
    }
    verdict_ = artifact_->verdict(Keys{});
    trackerVerdict_ = verdict_;
    setEnabledKeys(enabledKeys);
}

void V4Engine::setEnabledKeys(const Keys& keys) {
    Keys trackers;
    Keys scoped;
    for (const auto& key : keys) {
        if (deviceTrackerCategoryKeys().count(key) != 0) trackers.insert(key);
        // Scoped keys are the enabled ones outside the ad-tracking set; they go on blocking when
        // an exception applies. A key can be a tracker key and a scoped key at once.
        if (adTrackingCategoryKeys().count(key) == 0) scoped.insert(key);
    }
    trackerKeys_ = std::move(trackers);
    scopedKeys_ = std::move(scoped);
    enabledKeys_ = keys;
    // The bitmaps and slots must follow every change of the key sets, or the bit queries and the
    // key queries would disagree.
    verdict_ = artifact_->verdict(enabledKeys_);
    trackerVerdict_ = artifact_->verdict(trackerKeys_);
    enabledSlots_ = slotsOf(enabledKeys_);
    trackerSlots_ = slotsOf(trackerKeys_);
    scopedSlots_ = slotsOf(scopedKeys_);
}

format::CategorySet V4Engine::slotsOf(const Keys& keys) const {
    format::CategorySet slots;
    for (size_t slot = 0; slot < slotKeys_.size(); ++slot) {
        // Slots without a name are skipped, and a key the artifact has no slot for adds nothing.
        if (slotKeys_[slot] && keys.count(*slotKeys_[slot]) != 0) slots.insert(static_cast<int>(slot));
    }
    return slots;
}

std::optional<CategoryBits> V4Engine::bitsOf(uint16_t groupID, const format::CategorySet& slots) const {
    const format::CategorySet* group = artifact_->reader().groupTable().set(groupID);
    // Requiring an overlap here means that a returned value stands for at least one matching slot.
    if (group == nullptr || !group->intersects(slots)) return std::nullopt;
    CategoryBits bits;
    group->forEachSlot([&](int slot) {
        if (!slots.contains(slot)) return;
        const size_t number = slotNumbers_[static_cast<size_t>(slot)];
        if (number < CategoryBits::numbered) {
            bits.insertNumber(number);
        } else {
            // Categories without a number go in by name. The slot has a key here, since the
            // callers' slot sets come from slotsOf(), which admits only named slots.
            bits.insert(*slotKeys_[static_cast<size_t>(slot)]);
        }
    });
    return bits;
}

std::optional<CategoryBits> V4Engine::matchedBits(std::string_view domain, const format::CategorySet& slots,
                                                  const format::VerdictBitmap& verdict) const {
    // With no slots enabled the group lookup is skipped altogether.
    if (slots.isEmpty()) return std::nullopt;
    auto group = artifact_->reader().groupID(domain);
    if (!group || !verdict.isBlocked(*group)) return std::nullopt;
    return bitsOf(*group, slots);
}

std::optional<CategoryBits> V4Engine::matchedCategories(std::string_view domain) const {
    return matchedBits(domain, enabledSlots_, verdict_);
}

std::optional<CategoryBits> V4Engine::matchedTrackerCategories(std::string_view domain) const {
    return matchedBits(domain, trackerSlots_, trackerVerdict_);
}

std::optional<CategoryBits> V4Engine::matchedCategories(std::string_view domain, int64_t exceptionLabelCount) const {
    auto match = artifact_->match(domain);
    if (!match) return std::nullopt;
    // The exception wins only when it is at least as specific as the rule. Against a 3-label rule,
    // a 2-label exception leaves all enabled slots blocking, while a 3-label one leaves just the
    // scoped slots.
    return bitsOf(match->groupID, exceptionLabelCount < match->ruleLabelCount ? enabledSlots_ : scopedSlots_);
}

std::optional<V4Engine::Keys> V4Engine::matched(std::string_view domain, const Keys& keys,
                                                const format::VerdictBitmap& verdict) const {
    if (keys.empty()) return std::nullopt;
    // One group lookup serves both the bit test and the category names.
    auto group = artifact_->reader().groupID(domain);
    if (!group || !verdict.isBlocked(*group)) return std::nullopt;
    // The bitmap only says that the group is blocked; the names come from intersecting the group
    // with the keys.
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
    // The same comparison as in the bit version; equal label counts favour the exception.
    const Keys& keys = exceptionLabelCount < match->ruleLabelCount ? enabledKeys_ : scopedKeys_;
    Keys result = artifact_->matchedKeys(match->groupID, keys);
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace ferrow::filter
