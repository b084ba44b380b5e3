/*
 * Tells whether only root could change what an absolute path leads to, seen from a given root
 * folder. The path is walked one name at a time, as the kernel would: names wait in a queue,
 * symlink targets are put at its front, and a stack of open folders marks the place reached. Each
 * folder is checked before anything in it is looked up, so what a name there means is root's
 * choice alone.
 */
#include "platform/RootOnlyPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <vector>

#include "platform/UniqueFd.h"

namespace ferrow::platform {

namespace {

constexpr int maxLinks = 40;  // as the kernel follows them

// Group write is accepted for group 0 only: a root-owned folder with mode 0775 passes with group 0
// and fails with group 100. Mode 1777 fails, as the sticky bit is not considered.
bool onlyRootWrites(const struct stat& info) {
    return info.st_uid == 0 && (info.st_mode & S_IWOTH) == 0 && ((info.st_mode & S_IWGRP) == 0 || info.st_gid == 0);
}

// Drops empty parts and "." but keeps "..", which the walk has to resolve. At the front, the order
// is kept: target "a/b" before a waiting "c" gives a, b, c.
void split(std::string_view path, std::deque<std::string>& into, bool front) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    if (front) {
        into.insert(into.begin(), parts.begin(), parts.end());
    } else {
        into.insert(into.end(), parts.begin(), parts.end());
    }
}

}  // namespace

// On false, `failing` names the place that broke the rule; on true it is empty.
bool RootOnlyPath::holds(int root, std::string_view path, std::string& failing) {
    failing.clear();
    if (path.empty() || path.front() != '/') {
        failing = path.empty() ? "the working folder" : std::string(path);
        return false;
    }
    struct stat info {};
    if (::fstat(root, &info) != 0 || !S_ISDIR(info.st_mode) || !onlyRootWrites(info)) {
        failing = "/";
        return false;
    }
    // The folders from the root down to where the walk is; the root is the caller's.
    std::vector<UniqueFd> folders;
    std::vector<std::string> names;
    auto current = [&] { return folders.empty() ? root : folders.back().get(); };
    auto where = [&](const std::string& part) {
        std::string text;
        for (const auto& name : names) text += "/" + name;
        return text + "/" + part;
    };
    std::deque<std::string> parts;
    split(path, parts, false);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == "..") {
            // Never above the process's root.
            if (!folders.empty()) {
                folders.pop_back();
                names.pop_back();
            }
            continue;
        }
        if (::fstatat(current(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Missing in a folder only root can change: only root could make it.
            if (errno == ENOENT) return true;
            failing = where(part);
            return false;
        }
        // The link's own owner and mode are not asked for: its folder is one only root writes, so
        // only root can replace it.
        if (S_ISLNK(info.st_mode)) {
            std::array<char, 4096> target{};
            const ssize_t n = ::readlinkat(current(), part.c_str(), target.data(), target.size());
            // A target that fills the buffer may have been cut, so it fails, as does the 41st
            // link, which also ends loops.
            if (n <= 0 || static_cast<size_t>(n) >= target.size() || ++links > maxLinks) {
                failing = where(part);
                return false;
            }
            const std::string_view to(target.data(), static_cast<size_t>(n));
            if (to.front() == '/') {
                folders.clear();
                names.clear();
            }
            // A relative target goes on from the link's folder, as the link is never pushed. In
            // "/a/l/c" with l leading to "../b", the queue becomes "..", "b", "c" and the walk
            // reaches /b/c.
            split(to, parts, true);
            continue;
        }
        if (!onlyRootWrites(info) || (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))) {
            failing = where(part);
            return false;
        }
        // A file ends the path (one going on under it names nothing).
        if (!S_ISDIR(info.st_mode)) return true;
        UniqueFd next(::openat(current(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        // The name is looked up twice, so the opened folder must be the one just checked. From
        // here the descriptor holds it, whatever happens to the name.
        if (next.get() < 0 || ::fstat(next.get(), &opened) != 0 || opened.st_dev != info.st_dev ||
            opened.st_ino != info.st_ino || !onlyRootWrites(opened)) {
            failing = where(part);
            return false;
        }
        folders.push_back(std::move(next));
        names.push_back(part);
    }
    return true;
}

}  // namespace ferrow::platform
