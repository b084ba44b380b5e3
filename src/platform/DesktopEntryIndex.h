#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ferrow::platform {

// Names of installed applications, from the desktop entries (*.desktop) of
// the given directories: the entry whose Exec program is an executable
// gives that executable its display name (Name), its icon (Icon) and its
// identifier (the entry's file name without ".desktop"); entries are also
// found by that identifier. Read on first use and again on a miss once the
// index is older than the refresh interval. Not thread-safe.
class DesktopEntryIndex {
public:
    struct Entry {
        std::string name;
        std::string desktopId;
        std::string icon;  // a theme icon name or a file path; empty: none
        bool operator==(const Entry&) const = default;
    };

    static std::vector<std::filesystem::path> defaultDirectories();
    static std::vector<std::filesystem::path> defaultSearchPath();

    explicit DesktopEntryIndex(std::vector<std::filesystem::path> directories = defaultDirectories(),
                               std::vector<std::filesystem::path> searchPath = defaultSearchPath(),
                               std::chrono::seconds refreshInterval = std::chrono::minutes(10));

    // The entry of a canonical executable path.
    std::optional<Entry> find(const std::string& executable);
    // The entry with this identifier.
    std::optional<Entry> findByDesktopId(const std::string& desktopId);
    // Reads the entries again now.
    void reload() { load(); }
    // Reads them again when the index is older than the refresh interval; true when it did.
    bool refreshIfStale();
    // Counts the readings, so users can tell that the index has changed.
    uint64_t generation() const { return generation_; }

private:
    void load();
    std::optional<std::string> resolveProgram(const std::string& program) const;

    std::vector<std::filesystem::path> directories_;
    std::vector<std::filesystem::path> searchPath_;
    std::chrono::seconds refreshInterval_;
    std::optional<std::chrono::steady_clock::time_point> loadedAt_;
    std::map<std::string, Entry> byExecutable_;
    std::map<std::string, Entry> byDesktopId_;
    uint64_t generation_ = 0;
};

}  // namespace ferrow::platform
