/*
 * Builds the sections and rows of the category screens, and computes which keys are enabled after
 * a switch. Sections come either from the built-in categories, with manifest-only keys appended,
 * or from the manifest's blocks alone. The selection functions share two maps: parentKeyByChild()
 * gives child to parent, and childrenByParent() inverts it for enabledChildren(), selectAllState()
 * and toggle(). They keep no state between calls; the only statics are constant tables.
 */
#include "app/core/protection/CategoryCatalog.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "format/V4Manifest.h"

namespace ferrow::app {

namespace {

using shared::BlocklistCategory;
using shared::BlocklistCategoryGroup;

// Keyed by the exact block name, so a different spelling or case misses the table and blockGroup()
// goes on to try the name as a group key.
const std::map<std::string, BlocklistCategoryGroup>& blockGroups() {
    static const std::map<std::string, BlocklistCategoryGroup> groups = {
        {"Ads & tracking", BlocklistCategoryGroup::adsTracking},
        {"Security & threat intelligence", BlocklistCategoryGroup::security},
        {"Content & safety", BlocklistCategoryGroup::contentFiltering},
        {"Social networks", BlocklistCategoryGroup::socialMedia},
        {"AI / LLM", BlocklistCategoryGroup::aiServices},
        {"Device & vendor telemetry", BlocklistCategoryGroup::deviceTrackers},
        {"Advanced / bypass / infrastructure", BlocklistCategoryGroup::advanced},
    };
    return groups;
}

// Leaves availability and parentKey at their defaults (available, no parent); the callers set
// them, since both depend on where the section comes from.
CategoryDescriptor knownDescriptor(BlocklistCategory category) {
    CategoryDescriptor descriptor;
    descriptor.key = std::string(category.rawValue());
    descriptor.displayName = category.displayName();
    descriptor.summary = category.summary();
    descriptor.iconName = std::string(category.iconName());
    descriptor.warningLevel = category.warningLevel();
    descriptor.isKnownToApp = true;
    return descriptor;
}

}  // namespace

CategoryAvailability CategoryCatalog::legacyAvailability(BlocklistCategory category) {
    using C = BlocklistCategory;
    // Categories with a built-in list of suffixes work without any download.
    static const std::set<BlocklistCategory> builtIn = {C::facebook, C::instagram, C::twitter, C::snapchat};
    // Tested before the unavailable list, so a key found in both counts as available.
    if (BlocklistCategory::v3BitIndex().count(category) || builtIn.count(category)) return CategoryAvailability::available;
    if (BlocklistCategory::unavailableKeys().count(std::string(category.rawValue()))) {
        return CategoryAvailability::unavailable;
    }
    return CategoryAvailability::pendingV4;
}

// A group is kept or dropped as a whole. One available or enabled category is enough to keep it,
// and then its unavailable and pending rows are listed too. An enabled key therefore stays
// visible, and can be switched off, even when nothing in its group is available.
std::vector<CatalogSection> CategoryCatalog::legacySections(const format::V4Manifest* manifest,
                                                            const KeySet& enabledKeys) {
    std::vector<CatalogSection> sections;
    for (BlocklistCategoryGroup group : BlocklistCategoryGroup::allCases()) {
        CatalogSection section;
        section.title = group.displayName();
        section.legacyGroup = group;
        bool keep = false;
        for (BlocklistCategory category : BlocklistCategory::allCases()) {
            if (category.group() != group) continue;
            CategoryDescriptor descriptor = knownDescriptor(category);
            descriptor.availability = legacyAvailability(category);
            keep = keep || descriptor.availability == CategoryAvailability::available ||
                   enabledKeys.count(descriptor.key);
            section.descriptors.push_back(std::move(descriptor));
        }
        if (keep) sections.push_back(std::move(section));
    }
    if (manifest) {
        // With extrasOnly set, known keys are skipped here, so no category appears both in its own
        // group and in an appended section.
        for (auto& extra : manifestSections(*manifest, true)) sections.push_back(std::move(extra));
    }
    return sections;
}

// Makes one section per block, matching keys to blocks through their registry id and block name.
// Keys without an id or a block are left out, and blocks with no remaining members produce no
// section. With extrasOnly, the rows are marked pendingV4 and neither a group nor a parent is set.
std::vector<CatalogSection> CategoryCatalog::manifestSections(const format::V4Manifest& manifest, bool extrasOnly) {
    std::vector<const format::V4Manifest::Block*> blocks;
    for (const auto& block : manifest.blocks) blocks.push_back(&block);
    auto first = [](const format::V4Manifest::Block* block) {
        // A block without a range gets the largest value and so sorts last; the stable sort keeps
        // such blocks in manifest order.
        return block->range.empty() ? std::numeric_limits<int64_t>::max() : block->range.front();
    };
    std::stable_sort(blocks.begin(), blocks.end(), [&](auto* a, auto* b) { return first(a) < first(b); });

    std::vector<CatalogSection> sections;
    for (const auto* block : blocks) {
        std::vector<std::pair<int64_t, std::string>> members;
        for (const std::string& key : manifest.categories) {
            const auto id = manifest.registryID(key);
            if (!id) continue;
            const auto name = manifest.blockName(*id);
            if (!name || *name != block->name) continue;
            if (extrasOnly && BlocklistCategory::fromRawValue(key)) continue;
            members.emplace_back(*id, key);
        }
        if (members.empty()) continue;
        // Rows follow the registry id, not the order in which the manifest lists its keys.
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        CatalogSection section;
        section.title = block->name;
        if (!extrasOnly) section.legacyGroup = blockGroup(block->name);
        for (const auto& [id, key] : members) {
            CategoryDescriptor descriptor;
            if (auto category = BlocklistCategory::fromRawValue(key)) {
                descriptor = knownDescriptor(*category);
            } else {
                descriptor.key = key;
                descriptor.displayName = displayName(key);
                descriptor.iconName = unknownIconName;
                descriptor.isKnownToApp = false;
            }
            descriptor.availability = extrasOnly ? CategoryAvailability::pendingV4 : CategoryAvailability::available;
            if (!extrasOnly) descriptor.parentKey = manifest.parentKey(key);
            section.descriptors.push_back(std::move(descriptor));
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

// Every capital starts a new word, except at the very beginning, where no word is open yet. Runs
// of capitals are split as well: "dnsURL" becomes "Dns U R L". An empty key gives an empty name.
std::string CategoryCatalog::displayName(const std::string& key) {
    std::vector<std::string> words;
    std::string current;
    for (char c : key) {
        if (std::isupper(static_cast<unsigned char>(c)) && !current.empty()) {
            words.push_back(current);
            current.clear();
        }
        current += c;
    }
    if (!current.empty()) words.push_back(current);
    std::string name;
    // No stored word is empty, because a word is pushed only when it holds a character, so word[0]
    // exists.
    for (auto& word : words) {
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        if (!name.empty()) name += ' ';
        name += word;
    }
    return name;
}

std::optional<BlocklistCategoryGroup> CategoryCatalog::blockGroup(const std::string& blockName) {
    auto group = blockGroups().find(blockName);
    if (group != blockGroups().end()) return group->second;
    return BlocklistCategoryGroup::fromRawValue(blockName);
}

std::string CategoryCatalog::sectionTitle(const CatalogSection& section) {
    if (section.legacyGroup) return section.legacyGroup->displayName();
    if (auto group = blockGroup(section.title)) return group->displayName();
    // Only purely alphanumeric titles are treated as keys. A title with a space or a sign, such as
    // "Games & fun", is shown unchanged rather than split at its capitals.
    const bool keyLike = !section.title.empty() && std::all_of(section.title.begin(), section.title.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
    });
    return keyLike ? displayName(section.title) : section.title;
}

const std::vector<BlocklistCategory>& CategoryCatalog::socialNetworkOrder() {
    using C = BlocklistCategory;
    static const std::vector<BlocklistCategory> order = {
        C::bereal, C::bluesky,  C::discord, C::facebook, C::instagram, C::linkedin, C::pinterest, C::reddit,
        C::snapchat, C::threads, C::tiktok, C::tumblr,  C::twitter,  C::vk,       C::otherSocialNetworks};
    return order;
}

std::vector<BlocklistCategory> CategoryCatalog::availableSocialNetworks(const std::vector<CatalogSection>& sections) {
    auto social = std::find_if(sections.begin(), sections.end(), [](const CatalogSection& section) {
        // The section is found by group, not by title. Sections built with extrasOnly carry no
        // group and cannot match.
        return section.legacyGroup == BlocklistCategoryGroup(BlocklistCategoryGroup::socialMedia);
    });
    if (social == sections.end()) return {};
    std::set<std::string> available;
    for (const auto& descriptor : social->descriptors) {
        if (descriptor.availability == CategoryAvailability::available) available.insert(descriptor.key);
    }
    std::vector<BlocklistCategory> networks;
    for (BlocklistCategory network : socialNetworkOrder()) {
        if (available.count(std::string(network.rawValue()))) networks.push_back(network);
    }
    return networks;
}

// Only social networks get an entry. A category without one has no umbrella, and toggle() then
// switches it on its own.
CategoryCatalog::ParentMap CategoryCatalog::parentKeyByChild(const std::vector<BlocklistCategory>& categories) {
    const auto& order = socialNetworkOrder();
    ParentMap map;
    for (BlocklistCategory category : categories) {
        if (std::find(order.begin(), order.end(), category) != order.end()) {
            map[std::string(category.rawValue())] = socialParentKey;
        }
    }
    return map;
}

CategoryCatalog::ChildrenMap CategoryCatalog::childrenByParent(const ParentMap& parentByChild) {
    ChildrenMap children;
    for (const auto& [child, parent] : parentByChild) {
        // A key that is its own parent is dropped, so an umbrella is never counted or erased as
        // one of its own children.
        if (child == parent) continue;
        children[parent].push_back(child);
    }
    for (auto& [parent, list] : children) std::sort(list.begin(), list.end());
    return children;
}

// Returns a value only for a genuinely partial choice. With children a, b and c, enabled {a, c}
// gives {a, c}; none enabled, all three enabled, or the parent itself enabled gives nullopt, as
// does a parent without children.
std::optional<CategoryCatalog::KeySet> CategoryCatalog::enabledChildren(const std::string& parent, const KeySet& enabled,
                                                                         const ChildrenMap& children) {
    auto found = children.find(parent);
    if (found == children.end() || found->second.empty() || enabled.count(parent)) return std::nullopt;
    KeySet on;
    for (const auto& child : found->second) {
        if (enabled.count(child)) on.insert(child);
    }
    // The list is turned into a set before counting, so a repeated child does not make a full
    // choice look partial.
    if (on.empty() || on.size() == KeySet(found->second.begin(), found->second.end()).size()) return std::nullopt;
    return on;
}

// All is reported for the stored umbrella key and also when each child is enabled separately. With
// two of three children on, the result is partial(2, 3).
SelectAllTileState CategoryCatalog::selectAllState(const std::string& parent, const KeySet& enabled,
                                                   const ChildrenMap& children) {
    if (enabled.count(parent)) return SelectAllTileState::all();
    auto found = children.find(parent);
    if (found != children.end() && !found->second.empty() &&
        std::all_of(found->second.begin(), found->second.end(), [&](const auto& c) { return enabled.count(c) > 0; })) {
        return SelectAllTileState::all();
    }
    if (auto on = enabledChildren(parent, enabled, children)) {
        // Dereferencing found is valid here: enabledChildren() returns a value only when the
        // parent has an entry in the map.
        const int total = static_cast<int>(KeySet(found->second.begin(), found->second.end()).size());
        return SelectAllTileState::partial(static_cast<int>(on->size()), total);
    }
    return SelectAllTileState::off();
}

// Works on its own copy of the set and returns it. Both maps must describe the same relation,
// since the parent is looked up in one and the siblings in the other.
CategoryCatalog::KeySet CategoryCatalog::toggle(const std::string& key, bool on, KeySet enabled,
                                                const ParentMap& parentByChild, const ChildrenMap& children) {
    auto childrenOf = [&](const std::string& parent) -> const std::vector<std::string>& {
        static const std::vector<std::string> none;
        auto found = children.find(parent);
        return found == children.end() ? none : found->second;
    };
    const auto parent = parentByChild.find(key);
    if (on) {
        // Already on through its umbrella: storing it too would break the rule.
        if (parent != parentByChild.end() && parent->second != key && enabled.count(parent->second)) return enabled;
        enabled.insert(key);
        // Switching an umbrella on absorbs its children: {a, c} plus parent P becomes {P}.
        for (const auto& child : childrenOf(key)) enabled.erase(child);
        if (!childrenOf(key).empty()) return enabled;
        if (parent != parentByChild.end() && parent->second != key) {
            const auto& siblings = childrenOf(parent->second);
            // The last missing child completes the group, which is then folded into the umbrella
            // key: with children a, b and c, {a, b} plus c becomes {P}.
            if (std::all_of(siblings.begin(), siblings.end(), [&](const auto& c) { return enabled.count(c) > 0; })) {
                enabled.insert(parent->second);
                for (const auto& child : siblings) enabled.erase(child);
            }
        }
    } else {
        enabled.erase(key);
        for (const auto& child : childrenOf(key)) enabled.erase(child);
        // Switching one child off under an enabled umbrella unfolds it: the umbrella goes and the
        // other children are stored one by one. With P covering a, b and c, {P} minus b becomes
        // {a, c}.
        if (parent != parentByChild.end() && parent->second != key && enabled.count(parent->second)) {
            enabled.erase(parent->second);
            for (const auto& child : childrenOf(parent->second)) {
                if (child != key) enabled.insert(child);
            }
        }
    }
    return enabled;
}

}  // namespace ferrow::app
