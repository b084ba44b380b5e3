#pragma once

#include <optional>
#include <set>
#include <string>

#include "shared/BlocklistCategory.h"

namespace ferrow::shared {

// How a category relates to others when the user switches it on.
class CategoryRelationship {
public:
    enum class Kind { exclusive, umbrella, child, independent };

    // At most one member of the group is enabled at a time.
    static CategoryRelationship exclusive(std::string groupIdentifier, std::set<BlocklistCategory> members, bool flag);
    // Covers the children, whose own keys it replaces.
    static CategoryRelationship umbrella(std::set<BlocklistCategory> children);
    static CategoryRelationship child(BlocklistCategory umbrella);
    static CategoryRelationship independent();

    Kind kind() const { return kind_; }
    // exclusive only; empty otherwise.
    const std::string& groupIdentifier() const { return groupIdentifier_; }
    // exclusive: the members; umbrella: the children; empty otherwise.
    const std::set<BlocklistCategory>& members() const { return members_; }
    // exclusive only; false otherwise.
    bool flag() const { return flag_; }
    // child only: the umbrella category.
    std::optional<BlocklistCategory> parent() const { return parent_; }

    bool operator==(const CategoryRelationship&) const = default;

private:
    explicit CategoryRelationship(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string groupIdentifier_;
    std::set<BlocklistCategory> members_;
    bool flag_ = false;
    std::optional<BlocklistCategory> parent_;
};

}  // namespace ferrow::shared
