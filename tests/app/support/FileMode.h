#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "support/FileContents.h"

namespace ferrow::test {

// Permission bits of a path (0 when it does not exist).
inline unsigned fileMode(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace ferrow::test
