/*
 * Turns a JSON registry document into entries and blocks, and answers lookups over them. Loading
 * reads the file into memory and hands it to decoding, which checks the shape of the document but
 * not whether its contents agree; that is left to validate(). The constructor then derives the
 * slot table from the active entries, so slots follow from the entries and are not read from the
 * document. Lookups by id or name scan the entries in document order and take the first match.
 */
#include "format/CategoryRegistry.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "format/JsonReader.h"

namespace ferrow::format {
namespace {

// The match is exact and case-sensitive; other text throws with the path of the offending value.
CategoryRegistry::Status decodeStatus(const JsonReader& in) {
    const std::string text = in.asString();
    if (text == "active") return CategoryRegistry::Status::active;
    if (text == "reserved") return CategoryRegistry::Status::reserved;
    if (text == "unallocated") return CategoryRegistry::Status::unallocated;
    if (text == "tombstone") return CategoryRegistry::Status::tombstone;
    throw DecodingError::dataCorrupted(in.codingPath(), "Cannot initialize Status from invalid String value " + text);
}

// Reads the fields of all kinds first and only then picks those the kind uses. A note on an
// upstream source is read but not kept.
CategoryRegistry::DataSource decodeData(const JsonReader& in) {
    in.requireObject();
    const std::string kind = in.string("kind");
    CategoryRegistry::Upstream upstream;
    const auto baseUrl = in.optionalString("baseUrl");
    const auto file = in.optionalString("file");
    const auto format = in.optionalString("format");
    const auto displayName = in.optionalString("displayName");
    const auto minBytes = in.optionalInt64("minBytes");
    upstream.minParsedEntries = in.optionalInt64("minParsedEntries");
    upstream.minCoverage = in.optionalInt64("minCoverage");
    upstream.maxStaleDays = in.optionalInt64("maxStaleDays");
    std::vector<std::string> suffixes;
    if (auto list = in.optional("suffixes")) {
        for (const auto& item : list->asArray()) suffixes.push_back(item.asString());
    }
    const auto of = in.optionalString("of");
    const auto note = in.optionalString("note");

    if (kind == "upstream") {
        // Missing texts and minBytes get defaults here, while the other three limits stay unset so
        // that callers can tell no limit from a limit of 0.
        upstream.baseUrl = baseUrl.value_or("");
        upstream.file = file.value_or("");
        upstream.format = format.value_or("domains");
        upstream.displayName = displayName.value_or("");
        upstream.minBytes = minBytes.value_or(0);
        return CategoryRegistry::DataSource::makeUpstream(std::move(upstream));
    }
    if (kind == "embeddedWildcard") return CategoryRegistry::DataSource::makeEmbeddedWildcard(std::move(suffixes), note);
    if (kind == "remainder") return CategoryRegistry::DataSource::makeRemainder(of.value_or(""), note);
    // Reached by "none" and by kinds not matched above.
    return CategoryRegistry::DataSource::makeNone(note);
}

CategoryRegistry::Entry decodeEntry(const JsonReader& in) {
    in.requireObject();
    CategoryRegistry::Entry entry;
    entry.id = in.optionalInt64("id");
    entry.name = in.string("name");
    entry.status = decodeStatus(in.required("status", "String"));
    entry.v3Id = in.optionalInt64("v3Id");
    entry.parent = in.optionalString("parent");
    entry.data = decodeData(in.required("data", "Dictionary<String, Any>"));
    return entry;
}

// Both bounds belong to the block: a range of [0, 99] holds 100 ids.
CategoryRegistry::Block decodeBlock(const JsonReader& in) {
    in.requireObject();
    const JsonReader range = in.required("range", "Array<Int>");
    std::vector<int64_t> bounds;
    for (const auto& item : range.asArray()) bounds.push_back(item.asInt64());
    // Checked before indexing, since bounds[0] and bounds[1] would otherwise read past the end of
    // a short list.
    if (bounds.size() < 2) {
        throw DecodingError::dataCorrupted(range.codingPath(),
                                           "Block range needs a lower and an upper bound, got " +
                                               std::to_string(bounds.size()) + " number(s)");
    }
    return {bounds[0], bounds[1], in.string("name")};
}

}  // namespace

std::string CategoryRegistry::statusText(Status status) {
    switch (status) {
        case Status::active: return "active";
        case Status::reserved: return "reserved";
        case Status::unallocated: return "unallocated";
        case Status::tombstone: return "tombstone";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new status is not handled.
    return "unknown";
}

CategoryRegistry::DataSource CategoryRegistry::DataSource::makeUpstream(Upstream upstream) {
    DataSource d;
    d.kind_ = Kind::upstream;
    d.upstream_ = std::move(upstream);
    return d;
}

CategoryRegistry::DataSource CategoryRegistry::DataSource::makeEmbeddedWildcard(std::vector<std::string> suffixes,
                                                                                std::optional<std::string> note) {
    DataSource d;
    d.kind_ = Kind::embeddedWildcard;
    d.suffixes_ = std::move(suffixes);
    d.note_ = std::move(note);
    return d;
}

CategoryRegistry::DataSource CategoryRegistry::DataSource::makeRemainder(std::string of,
                                                                         std::optional<std::string> note) {
    DataSource d;
    d.kind_ = Kind::remainder;
    d.of_ = std::move(of);
    d.note_ = std::move(note);
    return d;
}

CategoryRegistry::DataSource CategoryRegistry::DataSource::makeNone(std::optional<std::string> note) {
    DataSource d;
    d.kind_ = Kind::none;
    d.note_ = std::move(note);
    return d;
}

// Decides whether validate() accepts an active entry. A wildcard source counts only with at least
// one suffix, whereas upstream and remainder sources count by their kind alone.
bool CategoryRegistry::DataSource::hasListData() const {
    switch (kind_) {
        case Kind::upstream:
        case Kind::remainder: return true;
        case Kind::embeddedWildcard: return !suffixes_.empty();
        case Kind::none: return false;
    }
    return false;
}

// Tests the kind because upstream_ exists in sources of other kinds too, holding just its
// defaults.
std::optional<CategoryRegistry::Upstream> CategoryRegistry::DataSource::upstream() const {
    if (kind_ != Kind::upstream) return std::nullopt;
    return upstream_;
}

std::optional<int64_t> CategoryRegistry::DataSource::minCoverage() const {
    if (kind_ != Kind::upstream) return std::nullopt;
    return upstream_.minCoverage;
}

CategoryRegistry::CategoryRegistry(std::vector<Entry> entries, std::vector<Block> blocks, int64_t idSpaceSize)
    : entries_(std::move(entries)), blocks_(std::move(blocks)), idSpaceSize_(idSpaceSize) {
    std::vector<int64_t> ids;
    // Reads the member, since the parameter of the constructor has already been moved from. Active
    // entries without an id get no slot.
    for (const auto& entry : entries_) {
        if (entry.status == Status::active && entry.id) ids.push_back(*entry.id);
    }
    // Sorting fixes the slot order: active ids 9, 2 and 5 give slot 0 to 2, slot 1 to 5 and slot 2
    // to 9. Adding or retiring an active id therefore shifts the slots of higher ids, so a slot
    // number has meaning only together with its own table.
    std::sort(ids.begin(), ids.end());
    slots_ = SlotTable(std::move(ids));
}

CategoryRegistry CategoryRegistry::decode(std::string_view data) {
    const nlohmann::json root = JsonReader::parse(data);
    const JsonReader in(root);
    in.requireObject();
    // The version's value is discarded, so it does not change how the rest is decoded.
    in.int64("version");
    const int64_t size = in.required("idSpace", "Dictionary<String, Any>").int64("size");
    std::vector<Block> blocks;
    for (const auto& item : in.required("blocks", "Array<Block>").asArray()) blocks.push_back(decodeBlock(item));
    std::vector<Entry> entries;
    for (const auto& item : in.required("categories", "Array<Entry>").asArray()) {
        entries.push_back(decodeEntry(item));
    }
    return CategoryRegistry(std::move(entries), std::move(blocks), size);
}

CategoryRegistry CategoryRegistry::load(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are, with no newline translation on platforms that do
    // it.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // A failed open is not bound to set errno, so ENOENT stands in for 0, which would read as
        // success.
        throw std::system_error(errno != 0 ? errno : ENOENT, std::generic_category(),
                                "cannot read " + path.string());
    }
    std::ostringstream buffer;
    buffer << file.rdbuf();
    if (file.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read " + path.string());
    return decode(buffer.str());
}

std::vector<CategoryRegistry::Entry> CategoryRegistry::activeEntries() const {
    std::vector<Entry> out;
    for (const auto& entry : entries_) {
        if (entry.status == Status::active) out.push_back(entry);
    }
    return out;
}

// Rekeys values from slots to registry ids; a slot that has no id in this registry is dropped.
std::map<int64_t, int64_t> CategoryRegistry::coverageByID(const std::map<int64_t, int64_t>& bySlot) const {
    std::map<int64_t, int64_t> out;
    for (const auto& [slotNumber, value] : bySlot) {
        if (auto registryID = slots_.id(slotNumber)) out[*registryID] = value;
    }
    return out;
}

const CategoryRegistry::Entry* CategoryRegistry::entry(std::string_view name) const {
    for (const auto& e : entries_) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// Looks through entries of every status, not just active ones. An entry without an id cannot
// match, because an empty optional never equals a number.
const CategoryRegistry::Entry* CategoryRegistry::entryWithID(int64_t id) const {
    for (const auto& e : entries_) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

std::optional<std::string> CategoryRegistry::name(int64_t id) const {
    if (const Entry* e = entryWithID(id)) return e->name;
    return std::nullopt;
}

// Returns null when no block holds the id, which is also the answer for a registry without blocks.
const CategoryRegistry::Block* CategoryRegistry::block(int64_t id) const {
    for (const auto& b : blocks_) {
        if (b.contains(id)) return &b;
    }
    return nullptr;
}

// Finds direct children only, of any status, and returns copies that stay valid after the registry
// is gone.
std::vector<CategoryRegistry::Entry> CategoryRegistry::children(std::string_view name) const {
    std::vector<Entry> out;
    for (const auto& e : entries_) {
        if (e.parent && *e.parent == name) out.push_back(e);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Entry& a, const Entry& b) { return a.id.value_or(0) < b.id.value_or(0); });
    return out;
}

// Collects both ends of each parent link, so a category with neither a parent nor children is left
// out. The parent's name goes in even if no entry bears it.
std::set<std::string> CategoryRegistry::hierarchyNames() const {
    std::set<std::string> out;
    for (const auto& e : entries_) {
        if (!e.parent) continue;
        out.insert(e.name);
        out.insert(*e.parent);
    }
    return out;
}

// Empty both for an unknown id and for an entry without a legacy id.
std::optional<int64_t> CategoryRegistry::v3Id(int64_t id) const {
    if (const Entry* e = entryWithID(id)) return e->v3Id;
    return std::nullopt;
}

uint32_t CategoryRegistry::v3Bit(int64_t id) const {
    const Entry* e = entryWithID(id);
    // The range test must come before the shift, because shifting a 32-bit value by a negative
    // amount or by 32 or more is undefined. A legacy id of 5 gives 0x20, and a 0 leaves the mask
    // built from these bits unchanged.
    if (e == nullptr || !e->v3Id || *e->v3Id < 0 || *e->v3Id >= 32) return 0;
    return uint32_t{1} << *e->v3Id;
}

}  // namespace ferrow::format
