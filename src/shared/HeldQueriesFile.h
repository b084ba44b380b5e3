#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrow::shared {

// The query batches a stop could not write to stats.db, kept beside it for
// the next start: JSON, mode 0600, replaced atomically. The file holds parts,
// each with an id; stats.db records the ids of the parts it added in the
// transaction that adds them, so a part is counted once even when the file
// outlives that transaction.
class HeldQueriesFile {
public:
    static constexpr const char* fileName = "stats-held.json";
    static constexpr const char* damagedSuffix = ".damaged";
    static constexpr mode_t fileMode = 0600;
    static constexpr int format = 1;
    // The largest file read (unless the instance is given another limit);
    // write() never makes a larger one.
    static constexpr size_t sizeLimit = size_t{64} << 20;
    // Parts kept at most: a part is added by each stop whose run could not
    // even read stats.db; past this the oldest goes.
    static constexpr size_t maxParts = 8;

    struct Part {
        std::string id;
        nlohmann::json body;  // an object
    };
    struct Contents {
        enum class State { missing, ok, damaged, unreadable } state = State::missing;
        std::vector<Part> parts;
        std::string error;  // why it is damaged or unreadable
    };

    explicit HeldQueriesFile(std::filesystem::path supportDir, size_t limit = sizeLimit);

    const std::filesystem::path& path() const { return path_; }
    Contents read() const;
    // Replaces the file with `parts`, oldest first, written to a temporary,
    // synced and renamed over it; the reason on failure, else empty. The
    // oldest parts are left out as long as there are more than maxParts or
    // the file would be larger than the limit (a file its reader refuses
    // would lose them all); `dropped`, when given, gets their number.
    std::string write(const std::vector<Part>& parts, size_t* dropped = nullptr) const;
    // Removes the file; a missing one counts as removed.
    bool remove() const;
    // Moves a damaged file aside to <name>.damaged, replacing an older one.
    void setAside() const;

private:
    std::filesystem::path path_;
    size_t limit_;
};

}  // namespace ferrow::shared
