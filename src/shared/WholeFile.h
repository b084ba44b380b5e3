#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ferrow::shared {

// A whole file read into memory, telling a missing file from one that could
// not be read.
struct WholeFile {
    enum class State { ok, missing, failed };

    State state = State::failed;
    std::string contents;
    std::string error;  // strerror text when not ok

    static WholeFile read(const std::filesystem::path& path);
    // The contents, or nothing when the file is missing or unreadable.
    static std::optional<std::string> contentsOf(const std::filesystem::path& path);
};

}  // namespace ferrow::shared
