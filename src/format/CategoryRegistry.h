#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format/SlotTable.h"

namespace ferrow::format {

// The authoritative list of blocklist categories: permanent registry ids,
// keys, lifecycle, legacy V3 ids, one-level parents, data sources, and the
// named blocks of the id space. Active categories with an id occupy slots
// 0..n-1 in ascending id order.
class CategoryRegistry {
public:
    static constexpr int64_t maxRegistryID = 65535;

    enum class Status { active, reserved, unallocated, tombstone };
    static std::string statusText(Status status);

    struct Block {
        int64_t lowerBound = 0;
        int64_t upperBound = 0;
        std::string name;
        bool contains(int64_t id) const { return lowerBound <= id && id <= upperBound; }
        bool operator==(const Block&) const = default;
    };

    struct Upstream {
        std::string baseUrl;
        std::string file;
        std::string format = "domains";
        std::string displayName;
        int64_t minBytes = 0;
        std::optional<int64_t> minParsedEntries;
        std::optional<int64_t> minCoverage;
        std::optional<int64_t> maxStaleDays;
        bool operator==(const Upstream&) const = default;
    };

    class DataSource {
    public:
        enum class Kind { upstream, embeddedWildcard, remainder, none };

        static DataSource makeUpstream(Upstream upstream);
        static DataSource makeEmbeddedWildcard(std::vector<std::string> suffixes,
                                               std::optional<std::string> note = std::nullopt);
        static DataSource makeRemainder(std::string of, std::optional<std::string> note = std::nullopt);
        static DataSource makeNone(std::optional<std::string> note = std::nullopt);

        Kind kind() const { return kind_; }
        bool hasListData() const;
        // Absent for upstream sources.
        const std::optional<std::string>& note() const { return note_; }
        std::optional<Upstream> upstream() const;
        std::optional<int64_t> minCoverage() const;
        // Payloads of the embeddedWildcard and remainder cases (empty otherwise).
        const std::vector<std::string>& suffixes() const { return suffixes_; }
        const std::string& of() const { return of_; }

        bool operator==(const DataSource&) const = default;

    private:
        Kind kind_ = Kind::none;
        Upstream upstream_;
        std::vector<std::string> suffixes_;
        std::string of_;
        std::optional<std::string> note_;
    };

    struct Entry {
        std::optional<int64_t> id;
        std::string name;
        Status status = Status::active;
        std::optional<int64_t> v3Id;
        std::optional<std::string> parent;
        DataSource data;
        bool operator==(const Entry&) const = default;
    };

    // Reasons a registry is unfit to define artifacts; what() is the message.
    class RegistryError : public std::runtime_error {
    public:
        enum class Kind {
            duplicateID,
            activeWithoutID,
            activeWithoutData,
            unallocatedWithID,
            idOutOfRange,
            tooManyActiveCategories,
            idOutsideEveryBlock,
            blocksDoNotTileIDSpace,
            duplicateV3ID,
            parentNotFound,
            parentInDifferentBlock,
            parentIsSelf,
            parentHasParent,
            parentNotActive,
            parentedWithoutID,
        };

        static RegistryError duplicateID(int64_t id);
        static RegistryError activeWithoutID(std::string name);
        static RegistryError activeWithoutData(std::string name);
        static RegistryError unallocatedWithID(std::string name, int64_t id);
        static RegistryError idOutOfRange(std::string name, int64_t id);
        static RegistryError tooManyActiveCategories(int64_t count);
        static RegistryError idOutsideEveryBlock(std::string name, int64_t id);
        static RegistryError blocksDoNotTileIDSpace(int64_t id);
        static RegistryError duplicateV3ID(int64_t v3Id);
        static RegistryError parentNotFound(std::string name, std::string parent);
        static RegistryError parentInDifferentBlock(std::string name, std::string parent);
        static RegistryError parentIsSelf(std::string name);
        static RegistryError parentHasParent(std::string name, std::string parent);
        static RegistryError parentNotActive(std::string name, std::string parent, Status parentStatus);
        static RegistryError parentedWithoutID(std::string name);

        Kind kind() const { return kind_; }
        // Payload: the id, legacy id or count of the case (0 when it has none).
        int64_t number() const { return number_; }
        const std::string& name() const { return name_; }
        const std::string& parent() const { return parent_; }
        std::optional<Status> parentStatus() const { return parentStatus_; }
        std::string description() const { return what(); }

        bool operator==(const RegistryError& other) const {
            return kind_ == other.kind_ && number_ == other.number_ && name_ == other.name_ &&
                   parent_ == other.parent_ && parentStatus_ == other.parentStatus_;
        }

    private:
        RegistryError(Kind kind, int64_t number, std::string name, std::string parent,
                      std::optional<Status> parentStatus, const std::string& message);

        Kind kind_;
        int64_t number_ = 0;
        std::string name_;
        std::string parent_;
        std::optional<Status> parentStatus_;
    };

    CategoryRegistry() = default;
    // Stores the arguments unchanged and builds the slot table; no checks.
    CategoryRegistry(std::vector<Entry> entries, std::vector<Block> blocks, int64_t idSpaceSize);

    // Decodes a registry document; throws DecodingError. No semantic checks.
    static CategoryRegistry decode(std::string_view data);
    // Reads a whole file, then decodes it; read failures throw std::system_error.
    static CategoryRegistry load(const std::filesystem::path& path);

    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<Block>& blocks() const { return blocks_; }
    int64_t idSpaceSize() const { return idSpaceSize_; }
    const SlotTable& slots() const { return slots_; }

    std::vector<Entry> activeEntries() const;
    const std::vector<int64_t>& activeIDs() const { return slots_.idsBySlot(); }
    int64_t slotCount() const { return slots_.count(); }
    int64_t groupRowWidth() const { return (slotCount() + 7) / 8; }
    std::optional<int64_t> slot(int64_t id) const { return slots_.slot(id); }
    std::optional<int64_t> id(int64_t slot) const { return slots_.id(slot); }
    std::map<int64_t, int64_t> coverageByID(const std::map<int64_t, int64_t>& bySlot) const;

    // First match in document order; the pointers live as long as the registry.
    const Entry* entry(std::string_view name) const;
    std::optional<std::string> name(int64_t id) const;
    const Block* block(int64_t id) const;
    // Children ordered by id (no id counts as 0), document order on ties.
    std::vector<Entry> children(std::string_view name) const;
    std::set<std::string> hierarchyNames() const;
    std::optional<int64_t> v3Id(int64_t id) const;

    // Bit v3Id for each id whose first entry has a legacy id in 0..31;
    // other ids, including negative legacy ids, add nothing.
    template <typename Range>
    uint32_t v3Mask(const Range& ids) const {
        uint32_t mask = 0;
        for (const auto& id : ids) mask |= v3Bit(static_cast<int64_t>(id));
        return mask;
    }
    uint32_t v3Mask(std::initializer_list<int64_t> ids) const { return v3Mask<std::initializer_list<int64_t>>(ids); }

    // Throws the first RegistryError found.
    void validate() const;

    bool operator==(const CategoryRegistry& other) const {
        return entries_ == other.entries_ && blocks_ == other.blocks_ && idSpaceSize_ == other.idSpaceSize_;
    }

private:
    const Entry* entryWithID(int64_t id) const;
    uint32_t v3Bit(int64_t id) const;

    std::vector<Entry> entries_;
    std::vector<Block> blocks_;
    int64_t idSpaceSize_ = 0;
    SlotTable slots_;
};

}  // namespace ferrow::format
