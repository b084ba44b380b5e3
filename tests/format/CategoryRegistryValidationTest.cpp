/*
 * Pins which rule a registry breaks first and how that is reported. Registries are built directly,
 * firstError runs validate and turns the thrown error into an optional, and the tables compare it
 * by kind and message, by the whole error or by absence. Validation stops at its first problem, so
 * the order of the checks is part of the behaviour, and a fixture must satisfy the rules that run
 * before the one it is about.
 */
#include "format/CategoryRegistry.h"

#include <gtest/gtest.h>

#include <limits>

using ferrow::format::CategoryRegistry;
using Status = CategoryRegistry::Status;
using Entry = CategoryRegistry::Entry;
using Block = CategoryRegistry::Block;
using DataSource = CategoryRegistry::DataSource;
using RegistryError = CategoryRegistry::RegistryError;
using Kind = RegistryError::Kind;

namespace ferrow::format {
// Lets the test framework print the error's message on a failed comparison. GoogleTest finds it by
// argument dependent lookup, so it must stay in the namespace that holds CategoryRegistry.
void PrintTo(const CategoryRegistry::RegistryError& error, std::ostream* os) { *os << error.what(); }
}  // namespace ferrow::format

namespace {

// The default remainder source counts as list data, so an active entry made here does not trip the
// missing data rule unless a row passes another source.
Entry cat(std::optional<int64_t> id, std::string name, Status status = Status::active,
          std::optional<std::string> parent = std::nullopt, std::optional<int64_t> v3Id = std::nullopt,
          DataSource data = DataSource::makeRemainder("rest")) {
    return {id, std::move(name), status, v3Id, std::move(parent), std::move(data)};
}

// Returns the error that validate throws, or nothing when the registry passes. Another exception
// type is not caught and fails the test that called it.
std::optional<RegistryError> firstError(const CategoryRegistry& registry) {
    try {
        registry.validate();
    } catch (const RegistryError& e) {
        return e;
    }
    return std::nullopt;
}

// Ids run from 0 to count minus 1 with distinct names, so no duplicate rule fires and the number
// of active entries is what gets tested.
std::vector<Entry> actives(int count) {
    std::vector<Entry> out;
    for (int i = 0; i < count; ++i) out.push_back(cat(i, "c" + std::to_string(i)));
    return out;
}

}  // namespace

TEST(CategoryRegistryValidationTest, OneFixturePerError) {
    struct Case {
        const char* name;
        CategoryRegistry registry;
        Kind kind;
        const char* message;
    };
    // The two blocks tile 0 to 199 with no gap, so a registry that uses them gets past the tiling
    // rule to the parent check.
    const std::vector<Block> twoBlocks = {{0, 99, "core"}, {100, 199, "brands"}};
    // Rows with no blocks and a size of 0 switch off the block rules, which leaves one rule to
    // break. With blocks the size must fit: the far row uses 0 to 99 with size 100, so tiling
    // holds and id 150 fails on membership. In the tiling row the first block ends at 9 and the
    // next starts at 20, so 10 is the first id left over. The parent in another block needs ids 1
    // and 150 to fall on both sides of 100.
    const std::vector<Case> cases = {
        {"duplicateID", CategoryRegistry({cat(40, "old", Status::tombstone), cat(40, "new")}, {}, 0),
         Kind::duplicateID, "category id 40 appears more than once; ids are never reused"},
        {"activeWithoutID", CategoryRegistry({cat(std::nullopt, "ads")}, {}, 0), Kind::activeWithoutID,
         "ads is active but has no id"},
        {"activeWithoutData",
         CategoryRegistry({cat(1, "ads", Status::active, std::nullopt, std::nullopt, DataSource::makeNone())}, {}, 0),
         Kind::activeWithoutData, "ads is active but has no list data (the #574 defect)"},
        {"unallocatedWithID", CategoryRegistry({cat(3, "gap", Status::unallocated)}, {}, 0), Kind::unallocatedWithID,
         "gap is unallocated but holds id 3"},
        {"idOutOfRange", CategoryRegistry({cat(65536, "big")}, {}, 0), Kind::idOutOfRange,
         "big has id 65536, outside 0...65535. The category table stores ids as u16."},
        {"tooManyActiveCategories", CategoryRegistry(actives(257), {}, 0), Kind::tooManyActiveCategories,
         "257 active categories exceeds the 256 slots one artifact can hold. Widen CategorySet's storage "
         "\u2014 this is not an id-space limit."},
        {"idOutsideEveryBlock", CategoryRegistry({cat(150, "far")}, {{0, 99, "core"}}, 100),
         Kind::idOutsideEveryBlock, "far has id 150, which falls in no declared block"},
        {"blocksDoNotTileIDSpace", CategoryRegistry({}, {{0, 9, "a"}, {20, 29, "b"}}, 30),
         Kind::blocksDoNotTileIDSpace, "declared blocks leave id 10 uncovered; blocks must tile 0..<size"},
        {"duplicateV3ID",
         CategoryRegistry({cat(1, "a", Status::active, std::nullopt, 4),
                           cat(2, "b", Status::tombstone, std::nullopt, 4)},
                          {}, 0),
         Kind::duplicateV3ID, "V3 id 4 is claimed by more than one category"},
        {"parentNotFound", CategoryRegistry({cat(1, "kid", Status::active, "ghost")}, {}, 0), Kind::parentNotFound,
         "kid declares parent 'ghost', which is not in the registry"},
        {"parentInDifferentBlock", CategoryRegistry({cat(1, "mom"), cat(150, "kid", Status::active, "mom")}, twoBlocks, 200),
         Kind::parentInDifferentBlock,
         "kid declares parent 'mom' from a different block; the UI groups categories by block, so the two would "
         "render in unrelated sections"},
        {"parentIsSelf", CategoryRegistry({cat(1, "me", Status::active, "me")}, {}, 0), Kind::parentIsSelf,
         "me declares itself as its own parent"},
        {"parentHasParent",
         CategoryRegistry({cat(1, "top"), cat(2, "mid", Status::active, "top"), cat(3, "low", Status::active, "mid")},
                          {}, 0),
         Kind::parentHasParent,
         "low declares parent 'mid', which is itself a child; the hierarchy is one level deep and a grandchild "
         "would be dropped from any selection naming the grandparent"},
        {"parentNotActive", CategoryRegistry({cat(1, "old", Status::tombstone), cat(2, "kid", Status::active, "old")}, {}, 0),
         Kind::parentNotActive,
         "kid declares parent 'old', which is tombstone rather than active; a retired or gapped parent left in "
         "place would silently drop kid from the hierarchy with no error"},
        {"parentedWithoutID",
         CategoryRegistry({cat(1, "mom"), cat(std::nullopt, "kid", Status::reserved, "mom")}, {}, 0),
         Kind::parentedWithoutID,
         "kid declares a parent but has no id of its own; an id-less category is never rendered or selected, so "
         "the parent it declares is meaningless"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = firstError(c.registry);
        // Stops this test if nothing was thrown, because the lines below dereference the optional.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->description(), c.message);
    }
}

TEST(CategoryRegistryValidationTest, PayloadsAreCarried) {
    const auto error = firstError(
        CategoryRegistry({cat(1, "old", Status::reserved), cat(2, "kid", Status::active, "old")}, {}, 0));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, RegistryError::parentNotActive("kid", "old", Status::reserved));
    EXPECT_EQ(error->name(), "kid");
    EXPECT_EQ(error->parent(), "old");
    EXPECT_EQ(error->parentStatus(), Status::reserved);
    EXPECT_EQ(RegistryError::parentNotActive("a", "b", Status::unallocated).description(),
              "a declares parent 'b', which is unallocated rather than active; a retired or gapped parent left in "
              "place would silently drop a from the hierarchy with no error");
    EXPECT_EQ(RegistryError::idOutOfRange("x", -1).number(), -1);
}

TEST(CategoryRegistryValidationTest, ValidRegistries) {
    struct Case {
        const char* name;
        CategoryRegistry registry;
    };
    // Several rows sit on the accepted side of a limit: 65535 is the largest id a u16 holds and
    // 256 active entries fill all slots. With no blocks declared neither membership nor size is
    // enforced, so id 60000 passes with a size of 7. Blocks may be listed in any order, and a
    // parent and child in separate ranges are fine when both ranges carry the same name. A
    // tombstone may lack an id or list data.
    const std::vector<Case> cases = {
        {"only inactive without blocks",
         CategoryRegistry({cat(5, "old", Status::tombstone), cat(6, "held", Status::reserved),
                           cat(std::nullopt, "gap", Status::unallocated), cat(std::nullopt, "t2", Status::tombstone)},
                          {}, 0)},
        {"id 65535", CategoryRegistry({cat(65535, "last")}, {}, 0)},
        {"256 active", CategoryRegistry(actives(256), {}, 0)},
        {"blocks out of order tile",
         CategoryRegistry({cat(150, "b"), cat(5, "a")}, {{100, 199, "brands"}, {0, 99, "core"}}, 200)},
        {"no blocks: any id, any parent link",
         CategoryRegistry({cat(1, "mom"), cat(60000, "kid", Status::active, "mom")}, {}, 7)},
        {"same block name in two ranges",
         CategoryRegistry({cat(1, "mom"), cat(150, "kid", Status::active, "mom")}, {{0, 99, "x"}, {100, 199, "x"}},
                          200)},
        {"embedded wildcard with suffixes",
         CategoryRegistry({cat(1, "w", Status::active, std::nullopt, std::nullopt,
                               DataSource::makeEmbeddedWildcard({"example.com"}))},
                          {}, 0)},
        {"active without data is fine when not active",
         CategoryRegistry({cat(1, "w", Status::tombstone, std::nullopt, std::nullopt,
                               DataSource::makeEmbeddedWildcard({}))},
                          {}, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = firstError(c.registry);
        // The message is evaluated only when the check fails, so error is dereferenced only when
        // it holds one.
        EXPECT_FALSE(error.has_value()) << error->what();
    }
}

// Rows that break more than one rule show the order. An id out of range is reported before a
// duplicate of it, too many active entries before the block rules, and tiling before block
// membership. Among parent rules, a parent that is itself a child comes before a parent that is
// not active, and that comes before a child with no id.
TEST(CategoryRegistryValidationTest, RangeAndOrderRules) {
    struct Case {
        const char* name;
        CategoryRegistry registry;
        RegistryError expected;
    };
    // A block that ends at the largest value has no next id, as adding 1 would overflow int64_t;
    // the expected result for it is an error naming that last id.
    const int64_t maxI64 = std::numeric_limits<int64_t>::max();
    const int64_t minI64 = std::numeric_limits<int64_t>::min();
    // For blocks the expected number is the next id needed after the blocks so far. Blocks 0 to 9
    // and 5 to 14 give 10, where the second would have to start; a size of 101 over 0 to 99 gives
    // 100, and so does a size of 50, because the blocks must end exactly at the size. A repeated
    // parent name resolves to its first entry, so the tombstone mom decides the outcome even
    // though an active mom follows.
    const std::vector<Case> cases = {
        {"active then tombstone", CategoryRegistry({cat(40, "new"), cat(40, "old", Status::tombstone)}, {}, 0),
         RegistryError::duplicateID(40)},
        {"negative id", CategoryRegistry({cat(-1, "neg")}, {}, 0), RegistryError::idOutOfRange("neg", -1)},
        {"smallest id", CategoryRegistry({cat(minI64, "neg")}, {}, 0), RegistryError::idOutOfRange("neg", minI64)},
        {"unallocated out of range", CategoryRegistry({cat(70000, "gap", Status::unallocated)}, {}, 0),
         RegistryError::idOutOfRange("gap", 70000)},
        {"out of range before duplicate", CategoryRegistry({cat(70000, "a"), cat(70000, "b")}, {}, 0),
         RegistryError::idOutOfRange("a", 70000)},
        {"duplicate after id list", CategoryRegistry({cat(1, "a"), cat(std::nullopt, "b", Status::tombstone), cat(1, "c")}, {}, 0),
         RegistryError::duplicateID(1)},
        {"first error in document order",
         CategoryRegistry({cat(std::nullopt, "first"), cat(3, "gap", Status::unallocated)}, {}, 0),
         RegistryError::activeWithoutID("first")},
        {"overlap", CategoryRegistry({}, {{0, 9, "a"}, {5, 14, "b"}}, 15), RegistryError::blocksDoNotTileIDSpace(10)},
        {"size beyond blocks", CategoryRegistry({}, {{0, 99, "a"}}, 101), RegistryError::blocksDoNotTileIDSpace(100)},
        {"size within blocks", CategoryRegistry({}, {{0, 99, "a"}}, 50), RegistryError::blocksDoNotTileIDSpace(100)},
        {"first block not at zero", CategoryRegistry({}, {{1, 99, "a"}}, 100), RegistryError::blocksDoNotTileIDSpace(0)},
        {"block reaching the largest id", CategoryRegistry({}, {{0, maxI64, "all"}}, maxI64),
         RegistryError::blocksDoNotTileIDSpace(maxI64)},
        {"last block reaching the largest id", CategoryRegistry({}, {{10, maxI64, "b"}, {0, 9, "a"}}, maxI64),
         RegistryError::blocksDoNotTileIDSpace(maxI64)},
        {"tiling before block membership",
         CategoryRegistry({cat(500, "far")}, {{0, 9, "a"}, {20, 29, "b"}}, 30),
         RegistryError::blocksDoNotTileIDSpace(10)},
        {"tombstone outside every block", CategoryRegistry({cat(150, "old", Status::tombstone)}, {{0, 99, "a"}}, 100),
         RegistryError::idOutsideEveryBlock("old", 150)},
        {"too many before blocks", CategoryRegistry(actives(257), {{0, 9, "a"}}, 5),
         RegistryError::tooManyActiveCategories(257)},
        {"grandchild before status",
         CategoryRegistry({cat(1, "top"), cat(2, "mid", Status::tombstone, "top"), cat(3, "low", Status::active, "mid")},
                          {}, 0),
         RegistryError::parentHasParent("low", "mid")},
        {"parent status before own id",
         CategoryRegistry({cat(1, "old", Status::tombstone), cat(std::nullopt, "kid", Status::reserved, "old")}, {}, 0),
         RegistryError::parentNotActive("kid", "old", Status::tombstone)},
        {"first of two same names is the parent",
         CategoryRegistry({cat(1, "mom", Status::tombstone), cat(2, "mom"), cat(3, "kid", Status::active, "mom")},
                          {}, 0),
         RegistryError::parentNotActive("kid", "mom", Status::tombstone)},
        {"parent and child in differently named blocks",
         CategoryRegistry({cat(1, "mom"), cat(5, "kid", Status::active, "mom")}, {{0, 3, "a"}, {4, 9, "b"}}, 10),
         RegistryError::parentInDifferentBlock("kid", "mom")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = firstError(c.registry);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.expected) << error->what();
    }
}
