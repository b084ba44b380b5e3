#include "platform/FlatpakName.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace ferrow::platform {

namespace {

bool isChecksum(std::string_view name) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return name.size() == 64 && std::all_of(name.begin(), name.end(), hex);
}

}  // namespace

std::string FlatpakName::stable(const std::string& path, const struct stat& file) {
    if (path.empty() || path.front() != '/') return path;
    // Where each component starts.
    std::vector<size_t> starts;
    for (size_t at = 1; at <= path.size(); ++at) {
        starts.push_back(at);
        at = path.find('/', at);
        if (at == std::string::npos) break;
    }
    auto component = [&](size_t index) {
        const size_t start = starts[index];
        const size_t end = index + 1 < starts.size() ? starts[index + 1] - 1 : path.size();
        return std::string_view(path).substr(start, end - start);
    };
    // ".../{app,runtime}/<id>/<arch>/<branch>/<checksum>/files/...": the first such place.
    for (size_t files = 5; files + 1 < starts.size(); ++files) {
        const auto kind = component(files - 5);
        if (component(files) != "files" || (kind != "app" && kind != "runtime") || !isChecksum(component(files - 1))) {
            continue;
        }
        const std::string branch = path.substr(0, starts[files - 1] - 1);
        const std::string_view checksum = component(files - 1);
        std::array<char, 128> target{};
        const ssize_t n = ::readlink((branch + "/active").c_str(), target.data(), target.size());
        if (n <= 0 || std::string_view(target.data(), static_cast<size_t>(n)) != checksum) return path;
        std::string name = branch + "/active" + path.substr(starts[files] - 1);
        struct stat found {};
        if (::stat(name.c_str(), &found) != 0 || !S_ISREG(found.st_mode) || found.st_dev != file.st_dev ||
            found.st_ino != file.st_ino) {
            return path;
        }
        return name;
    }
    return path;
}

}  // namespace ferrow::platform
