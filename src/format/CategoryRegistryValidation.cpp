/*
 * Checks that a registry is consistent and builds the errors that say why it is not. Validation
 * runs in stages and throws at the first breach, so an error tells nothing about later entries or
 * stages. The order matters: the hierarchy stage relies on ids, statuses and blocks having passed
 * before it. Each error carries its kind and payload beside the message, so callers can tell cases
 * apart without parsing text.
 */
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "format/CategoryRegistry.h"
#include "format/CategorySet.h"

namespace ferrow::format {

using RegistryError = CategoryRegistry::RegistryError;

// Payload parts that a case does not use are passed as 0, an empty string or no status, which
// keeps equality between errors well defined.
RegistryError::RegistryError(Kind kind, int64_t number, std::string name, std::string parent,
                             std::optional<Status> parentStatus, const std::string& message)
    : std::runtime_error(message),
      kind_(kind),
      number_(number),
      name_(std::move(name)),
      parent_(std::move(parent)),
      parentStatus_(parentStatus) {}

RegistryError RegistryError::duplicateID(int64_t id) {
    return {Kind::duplicateID, id, {}, {}, std::nullopt,
            "category id " + std::to_string(id) + " appears more than once; ids are never reused"};
}

RegistryError RegistryError::activeWithoutID(std::string name) {
    // The message is built before the name is moved into the error; afterwards the parameter could
    // no longer be relied on to hold it. The other factories that take a name keep the same order.
    const std::string message = name + " is active but has no id";
    return {Kind::activeWithoutID, 0, std::move(name), {}, std::nullopt, message};
}

RegistryError RegistryError::activeWithoutData(std::string name) {
    const std::string message = name + " is active but has no list data (the #574 defect)";
    return {Kind::activeWithoutData, 0, std::move(name), {}, std::nullopt, message};
}

RegistryError RegistryError::unallocatedWithID(std::string name, int64_t id) {
    const std::string message = name + " is unallocated but holds id " + std::to_string(id);
    return {Kind::unallocatedWithID, id, std::move(name), {}, std::nullopt, message};
}

RegistryError RegistryError::idOutOfRange(std::string name, int64_t id) {
    const std::string message = name + " has id " + std::to_string(id) + ", outside 0..." +
                                std::to_string(maxRegistryID) + ". The category table stores ids as u16.";
    return {Kind::idOutOfRange, id, std::move(name), {}, std::nullopt, message};
}

// The number carries the count of active categories here, not an id.
RegistryError RegistryError::tooManyActiveCategories(int64_t count) {
    return {Kind::tooManyActiveCategories, count, {}, {}, std::nullopt,
            std::to_string(count) + " active categories exceeds the " + std::to_string(CategorySet::slotCount) +
                " slots one artifact can hold. Widen CategorySet's storage \u2014 this is not an id-space limit."};
}

RegistryError RegistryError::idOutsideEveryBlock(std::string name, int64_t id) {
    const std::string message = name + " has id " + std::to_string(id) + ", which falls in no declared block";
    return {Kind::idOutsideEveryBlock, id, std::move(name), {}, std::nullopt, message};
}

// The id is the point where the tiling broke: the next id expected when a block starts elsewhere,
// or the end reached when it differs from the size.
RegistryError RegistryError::blocksDoNotTileIDSpace(int64_t id) {
    return {Kind::blocksDoNotTileIDSpace, id, {}, {}, std::nullopt,
            "declared blocks leave id " + std::to_string(id) + " uncovered; blocks must tile 0..<size"};
}

RegistryError RegistryError::duplicateV3ID(int64_t v3Id) {
    return {Kind::duplicateV3ID, v3Id, {}, {}, std::nullopt,
            "V3 id " + std::to_string(v3Id) + " is claimed by more than one category"};
}

RegistryError RegistryError::parentNotFound(std::string name, std::string parent) {
    const std::string message = name + " declares parent '" + parent + "', which is not in the registry";
    return {Kind::parentNotFound, 0, std::move(name), std::move(parent), std::nullopt, message};
}

RegistryError RegistryError::parentInDifferentBlock(std::string name, std::string parent) {
    const std::string message = name + " declares parent '" + parent +
                                "' from a different block; the UI groups categories by block, so the two would "
                                "render in unrelated sections";
    return {Kind::parentInDifferentBlock, 0, std::move(name), std::move(parent), std::nullopt, message};
}

// The parent payload stays empty, since it would only repeat the name.
RegistryError RegistryError::parentIsSelf(std::string name) {
    const std::string message = name + " declares itself as its own parent";
    return {Kind::parentIsSelf, 0, std::move(name), {}, std::nullopt, message};
}

RegistryError RegistryError::parentHasParent(std::string name, std::string parent) {
    const std::string message = name + " declares parent '" + parent +
                                "', which is itself a child; the hierarchy is one level deep and a grandchild would "
                                "be dropped from any selection naming the grandparent";
    return {Kind::parentHasParent, 0, std::move(name), std::move(parent), std::nullopt, message};
}

// The only case that fills in the parent's status, which also appears in the message as text.
RegistryError RegistryError::parentNotActive(std::string name, std::string parent, Status parentStatus) {
    const std::string message = name + " declares parent '" + parent + "', which is " + statusText(parentStatus) +
                                " rather than active; a retired or gapped parent left in place would silently drop " +
                                name + " from the hierarchy with no error";
    return {Kind::parentNotActive, 0, std::move(name), std::move(parent), parentStatus, message};
}

RegistryError RegistryError::parentedWithoutID(std::string name) {
    const std::string message = name +
                                " declares a parent but has no id of its own; an id-less category is never rendered "
                                "or selected, so the parent it declares is meaningless";
    return {Kind::parentedWithoutID, 0, std::move(name), {}, std::nullopt, message};
}

void CategoryRegistry::validate() const {
    // 1. Ids, statuses and data.
    std::unordered_set<int64_t> seenIDs;
    for (const auto& e : entries_) {
        if (e.id) {
            const int64_t id = *e.id;
            // Covers entries of every status, so an id held by a tombstone cannot be given to a
            // new category.
            if (!seenIDs.insert(id).second) throw RegistryError::duplicateID(id);
            // One unsigned comparison catches both ends of the range: -1 converts to 2^64 - 1,
            // which is far above 65535.
            if (static_cast<uint64_t>(id) > static_cast<uint64_t>(maxRegistryID)) {
                throw RegistryError::idOutOfRange(e.name, id);
            }
        }
        if (e.status == Status::unallocated && e.id) throw RegistryError::unallocatedWithID(e.name, *e.id);
        // With this rule and unique ids, each active entry has exactly one slot, so the slot count
        // compared below equals the number of active entries.
        if (e.status == Status::active && !e.id) throw RegistryError::activeWithoutID(e.name);
        if (e.status == Status::active && !e.data.hasListData()) throw RegistryError::activeWithoutData(e.name);
    }

    // 2. Capacity of one artifact.
    if (slotCount() > CategorySet::slotCount) throw RegistryError::tooManyActiveCategories(slotCount());

    // 3. Blocks tile 0..<idSpaceSize and hold every id.
    if (!blocks_.empty()) {
        // Sorts pointers, so the blocks may be declared in any order and the registry itself stays
        // unchanged.
        std::vector<const Block*> sorted;
        for (const auto& b : blocks_) sorted.push_back(&b);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Block* a, const Block* b) { return a->lowerBound < b->lowerBound; });
        // Holds the lowest id not yet covered. Blocks 0..99 and 100..199 move it from 0 to 100 to
        // 200, which must then equal the id-space size.
        int64_t next = 0;
        for (const Block* b : sorted) {
            // One test finds gaps and overlaps: with 100 expected, a block starting at 120 leaves
            // a gap and one starting at 90 overlaps, and both report 100.
            if (b->lowerBound != next) throw RegistryError::blocksDoNotTileIDSpace(next);
            // A block reaching the largest id leaves no id after it, so it
            // can neither be followed nor end at any id-space size.
            if (b->upperBound == std::numeric_limits<int64_t>::max()) {
                throw RegistryError::blocksDoNotTileIDSpace(b->upperBound);
            }
            // Cannot overflow, because the largest value was turned away just above.
            next = b->upperBound + 1;
        }
        // Fails whether the blocks stop short of the size or run past it.
        if (next != idSpaceSize_) throw RegistryError::blocksDoNotTileIDSpace(next);

        // Entries of every status are checked, so a reserved or retired id needs a block as well.
        // Without declared blocks this whole stage is skipped, including the comparison with the
        // size.
        for (const auto& e : entries_) {
            if (e.id && block(*e.id) == nullptr) throw RegistryError::idOutsideEveryBlock(e.name, *e.id);
        }
    }

    // 4. Legacy ids are unique.
    std::unordered_set<int64_t> seenV3;
    for (const auto& e : entries_) {
        // Only uniqueness is checked, across all statuses. A legacy id outside 0..31 passes and
        // simply adds no bit to a V3 mask.
        if (e.v3Id && !seenV3.insert(*e.v3Id).second) throw RegistryError::duplicateV3ID(*e.v3Id);
    }

    // 5. One-level hierarchy among active categories of one block.
    std::unordered_map<std::string, const Entry*> byName;
    // emplace keeps the first entry for a repeated name, which matches what entry(name) returns.
    // The pointers stay valid because nothing here changes entries_.
    for (const auto& e : entries_) byName.emplace(e.name, &e);
    for (const auto& e : entries_) {
        if (!e.parent) continue;
        const std::string& parentName = *e.parent;
        // Has to come before the test for a parent's parent, which would also catch this entry but
        // report it as the wrong kind.
        if (parentName == e.name) throw RegistryError::parentIsSelf(e.name);
        auto it = byName.find(parentName);
        if (it == byName.end()) throw RegistryError::parentNotFound(e.name, parentName);
        const Entry& parent = *it->second;
        // Since no parent may have a parent, this rules out longer chains and loops too: if A
        // names B and B names A, the first of them already fails here.
        if (parent.parent) throw RegistryError::parentHasParent(e.name, parentName);
        if (parent.status != Status::active) throw RegistryError::parentNotActive(e.name, parentName, parent.status);
        // Guards the dereference of e.id below.
        if (!e.id) throw RegistryError::parentedWithoutID(e.name);
        const Block* own = block(*e.id);
        // An active parent has an id by stage 1, and by stage 3 that id lies in a block if there
        // are blocks. A null here therefore means that no blocks are declared, in which case own
        // is null too and the pair is accepted.
        const Block* parents = parent.id ? block(*parent.id) : nullptr;
        if ((own == nullptr) != (parents == nullptr)) throw RegistryError::parentInDifferentBlock(e.name, parentName);
        // Compares names rather than pointers, so two separate ranges with the same block name
        // count as one block. Testing own alone is enough, as the line above made sure that both
        // are null or neither is.
        if (own != nullptr && own->name != parents->name) {
            throw RegistryError::parentInDifferentBlock(e.name, parentName);
        }
    }
}

}  // namespace ferrow::format
