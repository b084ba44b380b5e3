/*
 * Maps executables and desktop ids to the name and icon in .desktop files. load scans the
 * directories and fills both maps, using execProgram and resolveProgram to turn an Exec line into
 * a canonical path. The lookups load on first use and scan again after a miss, but only once
 * refreshInterval_ has passed since the last load, so repeated misses don't reread the disk each
 * time.
 */
#include "platform/DesktopEntryIndex.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace ferrow::platform {

namespace {

// Resolves symbolic links and fails when the path does not exist. Index keys come from here, so
// find matches only an executable given in the same canonical form.
std::optional<std::string> canonicalPath(const std::filesystem::path& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

// The program of an Exec value: its first word, quotes removed.
std::string execProgram(const std::string& exec) {
    // For `"/opt/My App/run" %U` the result is /opt/My App/run, and for `viewer %f` it is viewer.
    // A blank value gives an empty program, which resolveProgram turns down.
    size_t i = exec.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    std::string program;
    if (exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            // A backslash inside quotes makes the next character literal, so an escaped quote does
            // not end the program.
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            program += exec[i];
        }
        return program;
    }
    size_t end = exec.find_first_of(" \t", i);
    return exec.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

}  // namespace

std::vector<std::filesystem::path> DesktopEntryIndex::defaultDirectories() {
    return {"/usr/share/applications", "/usr/local/share/applications", "/var/lib/flatpak/exports/share/applications"};
}

std::vector<std::filesystem::path> DesktopEntryIndex::defaultSearchPath() {
    return {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> directories,
                                     std::vector<std::filesystem::path> searchPath, std::chrono::seconds refreshInterval)
    : directories_(std::move(directories)), searchPath_(std::move(searchPath)), refreshInterval_(refreshInterval) {}

std::optional<std::string> DesktopEntryIndex::resolveProgram(const std::string& program) const {
    if (program.empty()) return std::nullopt;
    // A name with a slash is taken as a path and never looked up in searchPath_.
    if (program.find('/') != std::string::npos) return canonicalPath(program);
    for (const auto& directory : searchPath_) {
        if (auto found = canonicalPath(directory / program)) return found;
    }
    return std::nullopt;
}

void DesktopEntryIndex::load() {
    byExecutable_.clear();
    byDesktopId_.clear();
    ++generation_;
    // Taken before the scan, so the refresh interval runs from the start of the load.
    loadedAt_ = std::chrono::steady_clock::now();
    for (const auto& directory : directories_) {
        std::error_code error;
        // Uses the error code forms so that a missing or unreadable directory is passed over
        // without an exception and the next one is still scanned.
        for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() != ".desktop") continue;
            std::ifstream in(path);
            std::string line;
            bool inEntry = false;
            std::string name;
            std::string exec;
            std::string icon;
            while (std::getline(in, line)) {
                if (!line.empty() && line.front() == '[') {
                    // Other groups, such as those for desktop actions, have Name and Exec keys of
                    // their own that must not be picked up.
                    inEntry = line == "[Desktop Entry]";
                    continue;
                }
                if (!inEntry) continue;
                // The first non-empty value wins. Translated keys such as Name[de]= do not match
                // the prefix.
                if (line.rfind("Name=", 0) == 0 && name.empty()) name = line.substr(5);
                if (line.rfind("Exec=", 0) == 0 && exec.empty()) exec = line.substr(5);
                if (line.rfind("Icon=", 0) == 0 && icon.empty()) icon = line.substr(5);
            }
            if (name.empty()) continue;
            Entry entry{name, path.stem().string(), icon};
            // emplace keeps an existing entry, so earlier directories take precedence. The id is
            // stored before the program is resolved, so an entry whose program is not found can
            // still be found by id.
            byDesktopId_.emplace(entry.desktopId, entry);
            auto executable = resolveProgram(execProgram(exec));
            if (!executable) continue;
            byExecutable_.emplace(*executable, entry);
        }
    }
}

// A hit is returned however old the index is; only a miss can cause a reload.
std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::find(const std::string& executable) {
    if (!loadedAt_) load();
    auto found = byExecutable_.find(executable);
    if (found != byExecutable_.end()) return found->second;
    if (std::chrono::steady_clock::now() - *loadedAt_ < refreshInterval_) return std::nullopt;
    load();
    found = byExecutable_.find(executable);
    if (found == byExecutable_.end()) return std::nullopt;
    return found->second;
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::findByDesktopId(const std::string& desktopId) {
    if (!loadedAt_) load();
    auto found = byDesktopId_.find(desktopId);
    if (found != byDesktopId_.end()) return found->second;
    // Without a reload the maps are unchanged, so a second search would miss as well.
    if (!refreshIfStale()) return std::nullopt;
    found = byDesktopId_.find(desktopId);
    if (found == byDesktopId_.end()) return std::nullopt;
    return found->second;
}

// Returns true when it reloaded, which includes the first load.
bool DesktopEntryIndex::refreshIfStale() {
    if (loadedAt_ && std::chrono::steady_clock::now() - *loadedAt_ < refreshInterval_) return false;
    load();
    return true;
}

}  // namespace ferrow::platform
