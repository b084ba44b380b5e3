#include "platform/RuledPrograms.h"

#include <sys/stat.h>

#include <algorithm>

namespace ferrow::platform {

namespace {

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
    if (sameFiles(*next, *snapshot_)) return snapshot_;
    next->version = ++version_;
    snapshot_ = std::move(next);
    return snapshot_;
}

std::shared_ptr<RuledPrograms::Snapshot> RuledPrograms::resolve() const {
    auto snapshot = std::make_shared<Snapshot>();
    for (const auto& path : mappedPaths_) {
        struct stat info {};
        // A program that is not there (yet) is found at a later resolution.
        if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        snapshot->mapped.emplace(info.st_ino, File{path, info.st_dev, info.st_ino});
    }
    snapshot->allowances.insert(allowances_.begin(), allowances_.end());
    return snapshot;
}

}  // namespace ferrow::platform
