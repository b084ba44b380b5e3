#pragma once

#include <sys/auxv.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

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

// The file the dynamic loader of this process was mapped from (AT_BASE is
// where it starts); empty for a static program.
inline std::string loaderOfThisProcess() {
    const auto base = static_cast<uintptr_t>(::getauxval(AT_BASE));
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && start <= base && base < end) {
            const auto slash = line.find('/');
            return slash == std::string::npos ? std::string()
                                              : std::filesystem::canonical(line.substr(slash)).string();
        }
    }
    return {};
}

}  // namespace ferrow::test
