#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrow::shared {

// The daemon's record as the processes that only read it see it:
// daemon-config.json, or the daemon's last good copy daemon-config.json.bak
// when the file is missing or damaged (not JSON, not an object, not a regular
// file, over the settings size limit). Read as a JSON object, each caller
// taking the keys it needs.
struct DaemonConfigFile {
    static constexpr const char* fileName = "daemon-config.json";
    static constexpr const char* backupSuffix = ".bak";

    enum class Source { file, backup, none };

    Source source = Source::none;
    // The object read; empty (null) when source is none.
    nlohmann::json object;
    // Neither the file nor its copy exists.
    bool missing = false;
    struct Problem {
        enum class Kind { unreadable, notJson, notObject };
        Kind kind;
        std::filesystem::path path;
        std::string text;  // why, without the path
        // "<file name>: <text>"
        std::string description() const;
    };
    // Why the file (and the copy, when it was tried) could not be used.
    std::vector<Problem> problems;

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
