#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace ferrow::shared {

// Damaged settings files kept aside as <name>.corrupt-<unix time> (with -1,
// -2... for more in the same second), of which only the newest few stay, so
// that repeated damage cannot fill the disk.
struct CorruptCopies {
    static constexpr size_t kept = 3;

    // A name for a copy of `file` kept aside at `now` that nothing uses yet.
    static std::filesystem::path freeName(const std::filesystem::path& file,
                                          std::chrono::system_clock::time_point now);
    // Removes every copy of `file` but the newest `keep`; returns the names
    // of those removed.
    static std::vector<std::string> prune(const std::filesystem::path& file, size_t keep = kept);
};

}  // namespace ferrow::shared
