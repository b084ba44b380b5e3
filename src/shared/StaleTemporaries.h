#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ferrow::shared {

// Temporary files that a killed writer left beside the file it was replacing:
// `<prefix>` followed by the six letters or digits that mkstemp puts in place
// of XXXXXX. Only regular files owned by the effective user and last changed
// more than a minute ago (unless the caller knows better) are removed, so a
// writer busy in another process keeps its file; links (never followed) and
// every other name stay.
class StaleTemporaries {
public:
    static constexpr std::chrono::seconds minimumAge{60};
    static constexpr size_t suffixLength = 6;

    // Whether `name` is `prefix` followed by a mkstemp suffix.
    static bool matches(std::string_view name, std::string_view prefix);

    // Removes the stale temporaries of `prefix` in `directory`; returns the
    // names removed. A directory that cannot be read removes nothing. A
    // writer that knows no other is at work (it holds their lock) passes an
    // age of zero.
    static std::vector<std::string> remove(const std::filesystem::path& directory, std::string_view prefix,
                                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                                           std::chrono::seconds olderThan = minimumAge);

    // remove() the first time this process asks for the directory and prefix;
    // later calls do nothing. For writers without a lifetime of their own.
    static void removeOnce(const std::filesystem::path& directory, std::string_view prefix);
};

}  // namespace ferrow::shared
