#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ferrow::shared {

// A whole file read into memory, telling a missing file from one that could
// not be read.
struct WholeFile {
    // refused: readSettings() found no regular file or one over the limit.
    enum class State { ok, missing, failed, refused };

    // The largest settings file read.
    static constexpr size_t settingsLimit = 1024 * 1024;

    struct SettingsOptions {
        size_t limit = settingsLimit;
        bool followLinks = true;
        // When the file may be written by group or others and belongs to this
        // process's user, its mode is set to this one (on the open file).
        std::optional<mode_t> ownMode;
    };

    State state = State::failed;
    std::string contents;
    std::string error;  // why it is not ok, without the path
    // readSettings(): the mode of a file that group or others may write, and
    // whether it was reset to SettingsOptions::ownMode.
    std::optional<mode_t> writableByOthersMode;
    bool modeReset = false;
    mode_t resetMode = 0;
    // readSettings(): refused for being over the limit.
    bool tooLarge = false;

    static WholeFile read(const std::filesystem::path& path);
    // A settings file: only a regular file of at most `limit` bytes is read
    // (a FIFO or device never blocks the open); anything else is refused
    // before it is read.
    static WholeFile readSettings(const std::filesystem::path& path, const SettingsOptions& options);
    static WholeFile readSettings(const std::filesystem::path& path) { return readSettings(path, SettingsOptions{}); }
    // What readSettings() checks of the file at `path` (a regular file,
    // group and others not writing it, its mode reset when it is ours),
    // without reading it or limiting its size: for files that are mapped.
    static WholeFile checkMode(const std::filesystem::path& path, mode_t ownMode);
    // The contents, or nothing when the file is missing or unreadable.
    static std::optional<std::string> contentsOf(const std::filesystem::path& path);
    // The same for a document of at most `limit` bytes, read as readSettings()
    // reads: nothing too for one that is larger or no regular file, so that
    // a damaged or planted file costs no more memory than the limit.
    static std::optional<std::string> contentsOf(const std::filesystem::path& path, size_t limit);
    // "a text, mode 0666" style description of the mode for log lines.
    static std::string modeText(mode_t mode);
    // For a file group or others may write, the log line naming it as `name`:
    // "<name> could be written by group or others (mode 0666); mode reset to
    // 0644", or "... can be written by group or others (mode 0666) and is not
    // this process's to change"; empty for any other file.
    std::string writableByOthersText(const std::string& name) const;
};

}  // namespace ferrow::shared
