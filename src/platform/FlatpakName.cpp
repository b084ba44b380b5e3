/*
 * Translates between the path of a file inside one Flatpak build, whose directory is named by a
 * checksum, and a name through the branch's "active" link that stays the same when another build
 * becomes active. stable goes from build path to lasting name; builds goes back, giving one path
 * for each build directory found in the branch. Both cut the path into components and look for the
 * same layout around "files". Where it is not found, stable returns the path unchanged and builds
 * returns an empty list.
 */
#include "platform/FlatpakName.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace ferrow::platform {

namespace {

// Only lowercase digits count, so "active", "." and ".." are never taken for a build.
bool isChecksum(std::string_view name) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return name.size() == 64 && std::all_of(name.begin(), name.end(), hex);
}

// Where each component of an absolute path starts.
std::vector<size_t> componentStarts(const std::string& path) {
    std::vector<size_t> starts;
    // The search stops on a slash and the loop step moves past it: "/a/bc" gives 1 and 3. A
    // trailing slash adds an empty last component.
    for (size_t at = 1; at <= path.size(); ++at) {
        starts.push_back(at);
        at = path.find('/', at);
        if (at == std::string::npos) break;
    }
    return starts;
}

std::string_view componentOf(const std::string& path, const std::vector<size_t>& starts, size_t index) {
    const size_t start = starts[index];
    // The next start less one is the slash, which is left out.
    const size_t end = index + 1 < starts.size() ? starts[index + 1] - 1 : path.size();
    return std::string_view(path).substr(start, end - start);
}

}  // namespace

std::string FlatpakName::stable(const std::string& path, const struct stat& file) {
    if (path.empty() || path.front() != '/') return path;
    const std::vector<size_t> starts = componentStarts(path);
    auto component = [&](size_t index) { return componentOf(path, starts, index); };
    // ".../{app,runtime}/<id>/<arch>/<branch>/<checksum>/files/...": the first such place.
    for (size_t files = 5; files + 1 < starts.size(); ++files) {
        // Five components precede "files", hence the first index of 5; the loop bound also
        // requires something below "files".
        const auto kind = component(files - 5);
        if (component(files) != "files" || (kind != "app" && kind != "runtime") || !isChecksum(component(files - 1))) {
            continue;
        }
        // Cut before the slash, so for ".../stable/<checksum>/files/bin/x" the branch ends in
        // "stable" and the tail added later is "/files/bin/x".
        const std::string branch = path.substr(0, starts[files - 1] - 1);
        const std::string_view checksum = component(files - 1);
        std::array<char, 128> target{};
        const ssize_t n = ::readlink((branch + "/active").c_str(), target.data(), target.size());
        // readlink neither terminates its result nor reports truncation, so a full buffer counts
        // as cut off. A branch without the link also keeps the original path.
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
        const std::string_view active(target.data(), static_cast<size_t>(n));
        if (!isChecksum(active)) return path;
        std::string name = branch + "/active" + path.substr(starts[files] - 1);
        // Another build deployed beside the active one: the same program.
        if (active != checksum) return name;
        // The path lies in the active build, so the new name must lead to the very file described
        // by the caller's stat. If device or inode differs, the original path is kept.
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

namespace ferrow::platform {

std::vector<std::string> FlatpakName::builds(const std::string& stableName) {
    std::vector<std::string> found;
    if (stableName.empty() || stableName.front() != '/') return found;
    const std::vector<size_t> starts = componentStarts(stableName);
    auto component = [&](size_t index) { return componentOf(stableName, starts, index); };
    for (size_t files = 5; files + 1 < starts.size(); ++files) {
        const auto kind = component(files - 5);
        // Unlike in stable, the component before "files" must be "active" itself.
        if (component(files) != "files" || component(files - 1) != "active" || (kind != "app" && kind != "runtime")) {
            continue;
        }
        const std::string branch = stableName.substr(0, starts[files - 1] - 1);
        const std::string rest = stableName.substr(starts[files] - 1);
        DIR* folder = ::opendir(branch.c_str());
        if (!folder) return found;
        while (const dirent* entry = ::readdir(folder)) {
            if (!isChecksum(entry->d_name)) continue;
            const std::string build = branch + "/" + entry->d_name;
            struct stat info {};
            // lstat leaves links unfollowed, so only real directories count as builds.
            if (::lstat(build.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            // The file itself is not looked up, so a listed path need not exist in that build.
            found.push_back(build + rest);
            // The limit applies in directory order, before sorting: beyond it, which builds are
            // listed depends on readdir, and sorting only steadies the order of those kept.
            if (found.size() == maxBuilds) break;
        }
        ::closedir(folder);
        std::sort(found.begin(), found.end());
        return found;
    }
    return found;
}

}  // namespace ferrow::platform
