/*
 * Tests reading a category registry from JSON and the lookups it then offers. Many cases start
 * from one valid document, change one part of a fresh copy and decode it again from text; others
 * build entries directly, which skips the JSON step. Active entries with an id are given slots in
 * ascending id order, and the slot, row width and coverage checks rest on that. Building a
 * registry does not check entries against each other, so some cases use repeated ids and missing
 * parents.
 */
#include "format/CategoryRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <system_error>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "format/DecodingError.h"

using ferrow::format::CategoryRegistry;
using ferrow::format::DecodingError;
using nlohmann::json;
using Status = CategoryRegistry::Status;
using Entry = CategoryRegistry::Entry;
using DataSource = CategoryRegistry::DataSource;

namespace {

json upstreamData() { return {{"kind", "upstream"}, {"baseUrl", "https://lists.invalid"}, {"file", "ads.txt"}}; }

// Holds at least one entry of each status, with ids out of order and one entry with no id, so
// sorting, slots and lookups by id can be told apart from document order.
json baseDocument() {
    return {
        {"version", 1},
        {"idSpace", {{"size", 200}}},
        {"blocks", json::array({{{"range", {0, 99}}, {"name", "core"}}, {{"range", {100, 199}}, {"name", "brands"}}})},
        {"categories",
         json::array({
             {{"id", 7}, {"name", "seven"}, {"status", "active"}, {"v3Id", 31}, {"data", upstreamData()}},
             {{"id", 3}, {"name", "three"}, {"status", "active"}, {"v3Id", 0}, {"data", upstreamData()}},
             {{"id", 12}, {"name", "twelve"}, {"status", "active"}, {"data", upstreamData()}},
             {{"id", 40}, {"name", "old"}, {"status", "tombstone"}, {"v3Id", 5}, {"data", {{"kind", "none"}}}},
             {{"id", 41}, {"name", "held"}, {"status", "reserved"}, {"data", {{"kind", "none"}}}},
             {{"name", "gap"}, {"status", "unallocated"}, {"data", {{"kind", "none"}}}},
         })},
    };
}

CategoryRegistry decode(const json& j) { return CategoryRegistry::decode(j.dump()); }

Entry entry(std::optional<int64_t> id, std::string name, Status status = Status::active,
            std::optional<std::string> parent = std::nullopt, std::optional<int64_t> v3Id = std::nullopt) {
    // The entry takes v3Id before parent, while this helper takes parent first; keep both orders
    // in mind when adding a field.
    return {id, std::move(name), status, v3Id, std::move(parent), DataSource::makeRemainder("x")};
}

}  // namespace

TEST(CategoryRegistryTest, DecodesEntriesBlocksAndSlots) {
    const CategoryRegistry r = decode(baseDocument());
    EXPECT_EQ(r.idSpaceSize(), 200);
    ASSERT_EQ(r.entries().size(), 6u);
    ASSERT_EQ(r.blocks().size(), 2u);
    EXPECT_EQ(r.blocks()[1], (CategoryRegistry::Block{100, 199, "brands"}));
    // Active ids sort to 3, 7, 12, and the position in that list is the slot, so id 12 has slot 2.
    // Three slots fit in a row of one byte.
    EXPECT_EQ(r.activeIDs(), (std::vector<int64_t>{3, 7, 12}));
    EXPECT_EQ(r.slotCount(), 3);
    EXPECT_EQ(r.groupRowWidth(), 1);
    EXPECT_EQ(r.slot(12), 2);
    EXPECT_EQ(r.slot(40), std::nullopt);
    EXPECT_EQ(r.id(0), 3);
    EXPECT_EQ(r.id(3), std::nullopt);
    EXPECT_EQ(r.id(-1), std::nullopt);
    EXPECT_EQ(r.activeEntries().size(), 3u);
    EXPECT_EQ(r.entries()[5].id, std::nullopt);
    // Non-active entries keep their ids for lookups.
    EXPECT_EQ(r.name(40), "old");
    EXPECT_EQ(r.v3Id(40), 5);
    EXPECT_EQ(r.name(41), "held");
    EXPECT_EQ(r.v3Id(41), std::nullopt);
    EXPECT_EQ(r.name(99), std::nullopt);
    ASSERT_NE(r.entry("twelve"), nullptr);
    EXPECT_EQ(r.entry("twelve")->id, 12);
    EXPECT_EQ(r.entry("Twelve"), nullptr);
    ASSERT_NE(r.block(100), nullptr);
    EXPECT_EQ(r.block(100)->name, "brands");
    // The end of a range is inclusive, so 199 is the last id in a block.
    EXPECT_EQ(r.block(200), nullptr);
}

TEST(CategoryRegistryTest, EmptyDocument) {
    const CategoryRegistry r =
        decode({{"version", 1}, {"idSpace", {{"size", 0}}}, {"blocks", json::array()}, {"categories", json::array()}});
    EXPECT_EQ(r.slotCount(), 0);
    EXPECT_EQ(r.groupRowWidth(), 0);
    EXPECT_TRUE(r.activeIDs().empty());
}

TEST(CategoryRegistryTest, GroupRowWidthFollowsSlotCount) {
    // Width is the slot count divided by eight, rounded up: 9 slots need 2 bytes.
    for (const auto& [slots, width] : std::vector<std::pair<int, int64_t>>{{1, 1}, {8, 1}, {9, 2}, {256, 32}}) {
        std::vector<Entry> entries;
        for (int i = 0; i < slots; ++i) entries.push_back(entry(i, "c" + std::to_string(i)));
        EXPECT_EQ(CategoryRegistry(entries, {}, 65536).groupRowWidth(), width) << slots;
    }
}

TEST(CategoryRegistryTest, DataSources) {
    struct Case {
        const char* name;
        json data;
        DataSource expected;
    };
    // A bare upstream must equal a default constructed one, so absent keys have to leave the
    // defaults in place.
    CategoryRegistry::Upstream defaults;
    CategoryRegistry::Upstream full{"https://b", "f.txt", "hosts", "Full", 10, 20, 30, 40};
    // Keys that do not belong to a kind are dropped: the full upstream loses both note and
    // suffixes. A kind is matched by exact case, so "Upstream" falls to none but keeps its note.
    const std::vector<Case> cases = {
        {"bare upstream", {{"kind", "upstream"}}, DataSource::makeUpstream(defaults)},
        {"full upstream",
         {{"kind", "upstream"}, {"baseUrl", "https://b"}, {"file", "f.txt"}, {"format", "hosts"},
          {"displayName", "Full"}, {"minBytes", 10}, {"minParsedEntries", 20}, {"minCoverage", 30},
          {"maxStaleDays", 40}, {"note", "ignored"}, {"suffixes", {"x"}}},
         DataSource::makeUpstream(full)},
        {"wildcard", {{"kind", "embeddedWildcard"}, {"suffixes", {"a.com", "b.net"}}, {"note", "n"}},
         DataSource::makeEmbeddedWildcard({"a.com", "b.net"}, "n")},
        {"wildcard without suffixes", {{"kind", "embeddedWildcard"}}, DataSource::makeEmbeddedWildcard({})},
        {"remainder", {{"kind", "remainder"}, {"of", "ads"}}, DataSource::makeRemainder("ads")},
        {"remainder without of", {{"kind", "remainder"}, {"note", "n"}}, DataSource::makeRemainder("", "n")},
        {"none", {{"kind", "none"}}, DataSource::makeNone()},
        {"unknown kind", {{"kind", "Upstream"}, {"note", "later"}}, DataSource::makeNone("later")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json doc = baseDocument();
        // The document is new for each row, so no data carries over from the row before.
        doc["categories"][0]["data"] = c.data;
        EXPECT_EQ(decode(doc).entries()[0].data, c.expected);
    }

    EXPECT_TRUE(DataSource::makeUpstream(defaults).hasListData());
    EXPECT_TRUE(DataSource::makeRemainder("").hasListData());
    EXPECT_TRUE(DataSource::makeEmbeddedWildcard({"a"}).hasListData());
    EXPECT_FALSE(DataSource::makeEmbeddedWildcard({}).hasListData());
    EXPECT_FALSE(DataSource::makeNone("n").hasListData());
    EXPECT_EQ(DataSource::makeUpstream(full).minCoverage(), 30);
    EXPECT_EQ(DataSource::makeUpstream(full).note(), std::nullopt);
    EXPECT_EQ(DataSource::makeRemainder("x", "n").note(), "n");
    EXPECT_EQ(DataSource::makeRemainder("x").upstream(), std::nullopt);
    EXPECT_EQ(DataSource::makeRemainder("x").minCoverage(), std::nullopt);
    EXPECT_EQ(DataSource::makeUpstream(full).upstream(), full);
}

TEST(CategoryRegistryTest, DecodeStrictness) {
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool decodes;
    };
    // A missing optional key is fine, but one with the wrong type is refused, not ignored. Null
    // for id counts as missing. The unsigned 18446744073709551615 is 2 to the 64th minus 1, beyond
    // what a signed 64 bit id can hold. A range needs at least two numbers, and a third does not
    // stop decoding.
    const std::vector<Case> cases = {
        {"no version", [](json& j) { j.erase("version"); }, false},
        {"fractional version", [](json& j) { j["version"] = 1.5; }, false},
        {"no idSpace size", [](json& j) { j["idSpace"] = json::object(); }, false},
        {"idSpace size as text", [](json& j) { j["idSpace"]["size"] = "200"; }, false},
        {"no blocks", [](json& j) { j.erase("blocks"); }, false},
        {"no categories", [](json& j) { j.erase("categories"); }, false},
        {"block range of one", [](json& j) { j["blocks"][0]["range"] = {0}; }, false},
        {"block range empty", [](json& j) { j["blocks"][0]["range"] = json::array(); }, false},
        {"block range of three", [](json& j) { j["blocks"][0]["range"] = {0, 99, 500}; }, true},
        {"block without name", [](json& j) { j["blocks"][0].erase("name"); }, false},
        {"status in other case", [](json& j) { j["categories"][0]["status"] = "Active"; }, false},
        {"unknown status", [](json& j) { j["categories"][0]["status"] = "retired"; }, false},
        {"no status", [](json& j) { j["categories"][0].erase("status"); }, false},
        {"no name", [](json& j) { j["categories"][0].erase("name"); }, false},
        {"no data", [](json& j) { j["categories"][0].erase("data"); }, false},
        {"data without kind", [](json& j) { j["categories"][0]["data"] = json::object(); }, false},
        {"id fractional", [](json& j) { j["categories"][0]["id"] = 7.5; }, false},
        {"id out of 64 bits", [](json& j) { j["categories"][0]["id"] = 18446744073709551615ull; }, false},
        {"id null", [](json& j) { j["categories"][0]["id"] = nullptr; }, true},
        {"v3Id as bool", [](json& j) { j["categories"][0]["v3Id"] = true; }, false},
        {"parent as number", [](json& j) { j["categories"][0]["parent"] = 3; }, false},
        {"unused data key mistyped", [](json& j) { j["categories"][0]["data"]["minBytes"] = "big"; }, false},
        {"suffix not text", [](json& j) { j["categories"][0]["data"]["suffixes"] = {1}; }, false},
        {"unknown keys ignored", [](json& j) {
             j["extra"] = 1;
             j["categories"][0]["color"] = "red";
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json doc = baseDocument();
        c.edit(doc);
        if (c.decodes) {
            EXPECT_NO_THROW(decode(doc));
        } else {
            EXPECT_THROW(decode(doc), DecodingError);
        }
    }
    // Text that is not JSON must give the same error type as a wrong shape, so callers need one
    // handler.
    EXPECT_THROW(CategoryRegistry::decode("not json"), DecodingError);
}

TEST(CategoryRegistryTest, IdNullMeansNoIdAndTakesNoSlot) {
    json doc = baseDocument();
    doc["categories"][0]["id"] = nullptr;
    const CategoryRegistry r = decode(doc);
    EXPECT_EQ(r.entries()[0].id, std::nullopt);
    EXPECT_EQ(r.activeIDs(), (std::vector<int64_t>{3, 12}));
    // The entry stays active without an id: three active entries but only two ids, so the two
    // counts must not be used for each other.
    EXPECT_EQ(r.activeEntries().size(), 3u);
}

TEST(CategoryRegistryTest, ChildrenAndHierarchy) {
    const CategoryRegistry r({entry(9, "b", Status::active, "p"), entry(1, "p"), entry(4, "a", Status::active, "p"),
                              entry(std::nullopt, "c", Status::reserved, "p"), entry(4, "a2", Status::active, "p"),
                              entry(5, "lone"), entry(6, "q", Status::active, "ghost")},
                             {}, 100);
    std::vector<std::string> names;
    for (const auto& e : r.children("p")) names.push_back(e.name);
    // The child with no id comes first, then ascending id. The two with id 4 come out as a, a2,
    // which is document order and name order alike.
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "a2", "b"}));
    EXPECT_TRUE(r.children("lone").empty());
    // Holds every name that is a parent or a child, even ghost, which has no entry of its own;
    // lone is in no link and is left out.
    EXPECT_EQ(r.hierarchyNames(), (std::set<std::string>{"a", "a2", "b", "c", "p", "q", "ghost"}));
}

TEST(CategoryRegistryTest, V3Mask) {
    const CategoryRegistry r({entry(1, "zero", Status::active, std::nullopt, 0),
                              entry(2, "top", Status::tombstone, std::nullopt, 31),
                              entry(3, "wide", Status::active, std::nullopt, 32),
                              entry(4, "negative", Status::active, std::nullopt, -1),
                              entry(5, "none"), entry(6, "mid", Status::reserved, std::nullopt, 7),
                              entry(1, "shadowed", Status::active, std::nullopt, 9)},
                             {}, 100);
    // Each V3 id is a bit position: id 1 gives bit 0 and id 2 gives bit 31. The second entry with
    // id 1 is ignored, or bit 9 would be set too. Being a tombstone does not keep id 2 out.
    EXPECT_EQ(r.v3Mask({1, 2}), 0x80000001u);
    // V3 ids 32 and -1 have no place in a 32 bit mask, id 5 has none and 99 is unknown; each adds
    // nothing.
    EXPECT_EQ(r.v3Mask({3, 4, 5, 99}), 0u);
    EXPECT_EQ(r.v3Mask(std::vector<int64_t>{6, 6, 1}), 0x81u);
    EXPECT_EQ(r.v3Mask(std::vector<int>{}), 0u);
}

TEST(CategoryRegistryTest, CoverageByID) {
    const CategoryRegistry r = decode(baseDocument());
    // The keys are slots. Slots 0 to 2 become ids 3, 7 and 12; -1 and 3 have no id and are
    // dropped.
    const auto byID = r.coverageByID({{-1, 5}, {0, 10}, {1, 20}, {2, 30}, {3, 40}});
    EXPECT_EQ(byID, (std::map<int64_t, int64_t>{{3, 10}, {7, 20}, {12, 30}}));
}

TEST(CategoryRegistryTest, LoadReadsFiles) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array, not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/ferrow-registry-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::filesystem::path dir(dirTemplate);
    const auto file = dir / "registry.json";
    // The temporary stream closes at the end of this statement, which flushes the file before load
    // reads it.
    std::ofstream(file) << baseDocument().dump(2);
    EXPECT_EQ(CategoryRegistry::load(file), decode(baseDocument()));
    // A file that does not exist is a system error, distinct from the decoding error for bad
    // content.
    EXPECT_THROW(CategoryRegistry::load(dir / "missing.json"), std::system_error);
    std::filesystem::remove_all(dir);
}
