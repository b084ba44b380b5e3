/*
 * Builds each kind of relationship through the private constructor, filling only the fields that
 * kind uses, so the defaulted equality never sees stray data in the others.
 */
#include "shared/CategoryRelationship.h"

namespace ferrow::shared {

CategoryRelationship CategoryRelationship::exclusive(std::string groupIdentifier, std::set<BlocklistCategory> members,
                                                     bool flag) {
    CategoryRelationship r(Kind::exclusive);
    r.groupIdentifier_ = std::move(groupIdentifier);
    r.members_ = std::move(members);
    r.flag_ = flag;
    return r;
}

CategoryRelationship CategoryRelationship::umbrella(std::set<BlocklistCategory> children) {
    CategoryRelationship r(Kind::umbrella);
    // The set is shared with the exclusive kind, so kind() decides whether it holds group members
    // or children.
    r.members_ = std::move(children);
    return r;
}

CategoryRelationship CategoryRelationship::child(BlocklistCategory umbrella) {
    CategoryRelationship r(Kind::child);
    r.parent_ = umbrella;
    return r;
}

CategoryRelationship CategoryRelationship::independent() { return CategoryRelationship(Kind::independent); }

}  // namespace ferrow::shared
