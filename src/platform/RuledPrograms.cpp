/*
 * Turns rule paths into snapshots of device and inode entries. set() resolves new lists at once,
 * while current() reuses the held snapshot until it is older than resolvedFor. One mutex guards
 * the lists, snapshot and version, and stays held during resolution, so other callers wait. A
 * published snapshot is not changed again, so holders may keep reading it after it is replaced.
 */
#include "platform/RuledPrograms.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/FlatpakName.h"

namespace ferrow::platform {

namespace {

// Equal sizes and a one-way search suffice because resolve() adds no duplicate entries. The
// version is not compared: a fresh snapshot still has 0.
bool sameFiles(const RuledPrograms::Snapshot& a, const RuledPrograms::Snapshot& b) {
    if (a.mapped.size() != b.mapped.size() || a.allowances != b.allowances) return false;
    for (const auto& [inode, file] : a.mapped) {
        const auto [first, last] = b.mapped.equal_range(inode);
        if (std::none_of(first, last, [&](const auto& other) {
                return other.second.path == file.path && other.second.device == file.device;
            })) {
            return false;
        }
    }
    return true;
}

}  // namespace

RuledPrograms::RuledPrograms() : snapshot_(std::make_shared<Snapshot>()) {}

void RuledPrograms::set(std::vector<std::string> mapped, std::vector<std::string> allowances) {
    std::lock_guard lock(mutex_);
    mappedPaths_ = std::move(mapped);
    allowances_ = std::move(allowances);
    auto next = resolve();
    // Rises even if the files are the same; the constructor's empty snapshot is 0, the first set()
    // gives 1.
    next->version = ++version_;
    snapshot_ = std::move(next);
    resolved_ = std::chrono::steady_clock::now();
}

std::shared_ptr<const RuledPrograms::Snapshot> RuledPrograms::current() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - resolved_ < resolvedFor) return snapshot_;
    resolved_ = now;
    auto next = resolve();
    // Keeping the old snapshot keeps its version, so an unchanged resolution does not look like a
    // change.
    if (sameFiles(*next, *snapshot_)) return snapshot_;
    next->version = ++version_;
    snapshot_ = std::move(next);
    return snapshot_;
}

std::shared_ptr<RuledPrograms::Snapshot> RuledPrograms::resolve() const {
    auto snapshot = std::make_shared<Snapshot>();
    auto add = [&](const std::string& path, const std::string& file) {
        struct stat info {};
        // A program that is not there (yet) is found at a later resolution.
        if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
        // Inode numbers are unique only within a device, so one key may hold several files.
        const auto [first, last] = snapshot->mapped.equal_range(info.st_ino);
        if (std::any_of(first, last, [&](const auto& known) {
                return known.second.path == path && known.second.device == info.st_dev;
            })) {
            return;
        }
        snapshot->mapped.emplace(info.st_ino, File{path, info.st_dev, info.st_ino});
    };
    for (const auto& path : mappedPaths_) {
        if (path.empty() || path.front() != '/') continue;
        add(path, path);
        // A Flatpak program's name stands for the same file in every build deployed beside the active one.
        for (const auto& build : FlatpakName::builds(path)) add(path, build);
    }
    snapshot->allowances.insert(allowances_.begin(), allowances_.end());
    return snapshot;
}

}  // namespace ferrow::platform
