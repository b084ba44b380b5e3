#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Logger.h"
#include "updater/Console.h"

namespace ferrow::updater {

// Puts verified files in place so that the target is never absent: the
// previous file is kept as a hard link (or copy) under the backup name and
// the staging file is renamed over the target.
class FileInstaller {
public:
    using RenameFunction = std::function<int(const char* from, const char* to)>;

    explicit FileInstaller(RenameFunction rename = ::rename);

    // `staging` is complete and synced. An empty `backup` keeps the previous
    // backup as it is. Throws std::system_error; on any failure the target is
    // still the previous file.
    void install(const std::filesystem::path& staging, const std::filesystem::path& target,
                 const std::filesystem::path& backup, Console& console) const;

    // Replaces `target` with the bytes (unique temporary file, fsync, mode
    // 0644, rename). Prints and logs a failure and returns false.
    bool persist(std::string_view bytes, const std::filesystem::path& target, const std::string& label,
                 Console& console, const platform::Logger& logger) const;

    // The replacement behind persist(). Throws std::system_error.
    static void writeAtomically(std::string_view bytes, const std::filesystem::path& target);

private:
    RenameFunction rename_;
};

}  // namespace ferrow::updater
