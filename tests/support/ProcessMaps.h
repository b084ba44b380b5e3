#pragma once

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace ferrow::test {

// Whether the process maps the file at `path` executable (/proc/<pid>/maps).
inline bool mapsExecutable(pid_t pid, const std::string& path) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.size() > 2 && permissions[2] == 'x' && line.ends_with(" " + path)) return true;
    }
    return false;
}

}  // namespace ferrow::test
