#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace ferrow::daemon {

// Replaces a file so that readers (and a crash at any point) see either the
// whole old content or the whole new one: the bytes go to ".<name>.tmp" in the
// same directory, which is synced, renamed over the file, and the directory
// synced after it.
struct AtomicFile {
    static std::filesystem::path temporaryPath(const std::filesystem::path& path);
    // Throws std::system_error naming the step that failed. Without
    // syncDirectory the caller must call syncDirectory() before relying on
    // the rename (one sync can cover several files of a directory).
    static void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                      bool syncDirectory = true);
    static void syncDirectory(const std::filesystem::path& dir);
};

}  // namespace ferrow::daemon
