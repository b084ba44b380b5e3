#pragma once

#include <filesystem>
#include <string_view>

namespace ferrow::updater {

// A file written in place before it is renamed over its target: created
// afresh (mode 0644) and removed again unless released after installation.
class StagingFile {
public:
    // Removes a leftover file of the same name first. Throws std::system_error.
    explicit StagingFile(std::filesystem::path path);
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }

    void write(std::string_view bytes);
    // fsync and close. Throws std::system_error.
    void finish();
    // The file now lives under another name (or is gone); keep hands off.
    void release() { released_ = true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool released_ = false;
};

}  // namespace ferrow::updater
