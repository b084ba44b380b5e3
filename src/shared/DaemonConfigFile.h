#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrow::shared {

// The daemon's record as the processes that only read it see it:
// daemon-config.json, or the daemon's last good copy daemon-config.json.bak
// when the file is missing or damaged (not JSON, not an object, a key of the
// wrong type, not a regular file, over the settings size limit). Read as a
// JSON object, each caller taking the keys it needs; keys left out are not
// damage, nor a bad record among the application rules (their reader skips
// it). A file group or others may write is still read, and its mode reset
// when it belongs to this process's user.
struct DaemonConfigFile {
    static constexpr const char* fileName = "daemon-config.json";
    static constexpr const char* backupSuffix = ".bak";
    static constexpr mode_t fileMode = 0640;

    enum class Source { file, backup, none };

    Source source = Source::none;
    // The object read; empty (null) when source is none.
    nlohmann::json object;
    // Neither the file nor its copy exists.
    bool missing = false;
    struct Problem {
        enum class Kind { unreadable, notJson, notObject, wrongType };
        Kind kind;
        std::filesystem::path path;
        std::string text;  // why, without the path
        // "<file name>: <text>"
        std::string description() const;
    };
    // Why the file (and the copy, when it was tried) could not be used.
    std::vector<Problem> problems;
    // The log lines for the file or copy read that group or others may
    // write (WholeFile::writableByOthersText); every reader logs them.
    std::vector<std::string> warnings;

    static std::filesystem::path path(const std::filesystem::path& supportDir);
    static std::filesystem::path backupPath(const std::filesystem::path& supportDir);
    static DaemonConfigFile read(const std::filesystem::path& supportDir);
    // The same for the file at `file`, with its copy at `file` + ".bak".
    static DaemonConfigFile readFile(const std::filesystem::path& file);

    // The path of the file read (the file or its copy), empty when none.
    std::filesystem::path sourcePath;
    // An array of strings at `key`; nothing when absent or of another type.
    std::optional<std::vector<std::string>> strings(const char* key) const;
};

}  // namespace ferrow::shared
