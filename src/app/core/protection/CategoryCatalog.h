#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/protection/CatalogSection.h"
#include "app/core/protection/SelectAllTileState.h"
#include "shared/BlocklistCategory.h"

namespace ferrow::format {
struct V4Manifest;
}

namespace ferrow::app {

// The category screens' catalogue: sections of descriptors from the
// application's 63 categories or an installed V4 manifest, with each
// category's availability, and the set algebra of umbrella categories.
// Pure functions; any thread.
class CategoryCatalog {
public:
    using KeySet = std::set<std::string>;
    using ParentMap = std::map<std::string, std::string>;            // child -> parent
    using ChildrenMap = std::map<std::string, std::vector<std::string>>;  // parent -> sorted children

    static constexpr const char* socialParentKey = "socialNetworksAll";
    static constexpr const char* unknownIconName = "questionmark.square.dashed";

    // The application's seven groups (AI & LLM only while one of its keys is
    // enabled), then, with a manifest, its keys the application does not know.
    static std::vector<CatalogSection> legacySections(const format::V4Manifest* manifest, const KeySet& enabledKeys);
    // The manifest's blocks in range order; with `extrasOnly`, only unknown keys.
    static std::vector<CatalogSection> manifestSections(const format::V4Manifest& manifest, bool extrasOnly);
    // "aiLlmServices" -> "Ai Llm Services".
    static std::string displayName(const std::string& key);
    // The application group a manifest block stands for: by its published
    // name ("Ads & tracking") or by the group's key ("adsTracking").
    static std::optional<shared::BlocklistCategoryGroup> blockGroup(const std::string& blockName);
    // What a section header shows: its group's (localized) name, else a
    // key-like block name made readable ("newThings" -> "New Things"),
    // else the block's name as given.
    static std::string sectionTitle(const CatalogSection& section);
    // The individual social networks the social section offers as available, in the tiles' order.
    static std::vector<shared::BlocklistCategory> availableSocialNetworks(const std::vector<CatalogSection>& sections);
    // The fifteen social networks, in the tiles' order.
    static const std::vector<shared::BlocklistCategory>& socialNetworkOrder();
    static ParentMap parentKeyByChild(const std::vector<shared::BlocklistCategory>& categories);
    static ChildrenMap childrenByParent(const ParentMap& parentByChild);
    static std::optional<KeySet> enabledChildren(const std::string& parent, const KeySet& enabled,
                                                 const ChildrenMap& children);
    static SelectAllTileState selectAllState(const std::string& parent, const KeySet& enabled,
                                             const ChildrenMap& children);
    // Switches one key; an enabled umbrella is stored as its own key, never with its children.
    static KeySet toggle(const std::string& key, bool on, KeySet enabled, const ParentMap& parentByChild,
                         const ChildrenMap& children);
    static CategoryAvailability legacyAvailability(shared::BlocklistCategory category);
};

}  // namespace ferrow::app
