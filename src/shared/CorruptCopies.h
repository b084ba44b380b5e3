#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferrow::shared {

// Damaged settings files kept aside as <name>.corrupt-<unix time> (with -1,
// -2... for more in the same second), of which only the newest few stay, each
// at most keptBytes long, so that repeated or huge damage cannot fill the disk.
struct CorruptCopies {
    static constexpr size_t kept = 3;
    // A larger damaged file keeps only its first bytes: four times the
    // largest settings file that is read, so every file that was refused for
    // its size but could be looked at is kept whole.
    static constexpr uint64_t keptBytes = 4 * 1024 * 1024;

    // A name for a copy of `file` kept aside at `now` that nothing uses yet.
    static std::filesystem::path freeName(const std::filesystem::path& file,
                                          std::chrono::system_clock::time_point now);

    struct Kept {
        uint64_t size = 0;  // of the damaged file
        bool cut = false;   // only its first keptBytes were kept
    };
    // Keeps the regular file `file` as `target` (a name freeName gave): the
    // file itself when it is at most keptBytes (a second name, or with `move`
    // its only one), else a new file of its first keptBytes (and, with
    // `move`, the file removed). Nothing when it could not, `error` saying
    // why; no partial copy is left then.
    static std::optional<Kept> keep(const std::filesystem::path& file, const std::filesystem::path& target,
                                    bool move, std::string& error);
    // Moves the damaged `file` out of its place to `target`: as keep() with
    // `move` does a regular file, by renaming anything else (a folder, a
    // device; its Kept is empty). Nothing when it could not, `error` saying why.
    static std::optional<Kept> moveAside(const std::filesystem::path& file, const std::filesystem::path& target,
                                         std::string& error);

    // Removes every copy of `file` but the newest `keep`; `newest` (the copy
    // just kept) always stays. A copy named after `now` was made before the
    // clock was set back and counts as older than the others. Returns the
    // names removed.
    static std::vector<std::string> prune(const std::filesystem::path& file,
                                          std::chrono::system_clock::time_point now,
                                          const std::filesystem::path& newest = {}, size_t keep = kept);
};

}  // namespace ferrow::shared
