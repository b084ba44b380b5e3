#pragma once

#include <filesystem>
#include <string_view>

namespace ferrow::updater {

// A nameless scratch file in a directory: it vanishes when closed or when
// the process dies, so an interrupted run leaves nothing behind.
class AnonymousFile {
public:
    // Throws std::system_error.
    explicit AnonymousFile(const std::filesystem::path& directory);
    ~AnonymousFile();
    AnonymousFile(const AnonymousFile&) = delete;
    AnonymousFile& operator=(const AnonymousFile&) = delete;

    int fd() const { return fd_; }
    void write(std::string_view bytes);

private:
    int fd_ = -1;
};

}  // namespace ferrow::updater
