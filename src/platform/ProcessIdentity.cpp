#include "platform/ProcessIdentity.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace ferrow::platform {

ProcessIdentity::ProcessIdentity(size_t capacity, std::filesystem::path procRoot)
    : capacity_(capacity == 0 ? 1 : capacity), procRoot_(std::move(procRoot)) {}

std::optional<std::pair<std::string, uint64_t>> ProcessIdentity::parseStat(const std::string& text) {
    // "pid (name) state ppid ...": the name may hold spaces and parentheses,
    // so it ends at the last ')'.
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::string name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    // Fields after the name start with field 3 (state); the start time is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(rest >> field)) return std::nullopt;
    }
    uint64_t start = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        start = start * 10 + static_cast<uint64_t>(c - '0');
    }
    return std::make_pair(std::move(name), start);
}

std::optional<uint64_t> ProcessIdentity::startTime(pid_t pid) const {
    if (pid <= 0) return std::nullopt;
    std::ifstream in(procRoot_ / std::to_string(pid) / "stat");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parseStat(text.str());
    if (!parsed) return std::nullopt;
    return parsed->second;
}

std::optional<std::string> ProcessIdentity::readExecutable(pid_t pid) const {
    auto link = procRoot_ / std::to_string(pid) / "exe";
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            constexpr std::string_view deleted = " (deleted)";
            if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
            if (path.empty() || path.front() != '/') return std::nullopt;
            return path;
        }
        if (buffer.size() >= 65536) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> ProcessIdentity::executablePath(pid_t pid) {
    auto start = startTime(pid);
    if (!start) return std::nullopt;
    return executablePath(pid, *start);
}

std::optional<std::string> ProcessIdentity::executablePath(pid_t pid, uint64_t start) {
    const Key key{pid, start};
    {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found != index_.end()) {
            entries_.splice(entries_.begin(), entries_, found->second);
            return found->second->second;
        }
    }
    // The start time is read on both sides of the link, so the answer
    // belongs to the process that started at `start` and to no other.
    if (startTime(pid) != start) return std::nullopt;
    std::optional<std::string> path = readExecutable(pid);
    if (startTime(pid) != start) return std::nullopt;

    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found != index_.end()) return found->second->second;
    entries_.emplace_front(key, path);
    index_[key] = entries_.begin();
    while (entries_.size() > capacity_) {
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
    return path;
}

size_t ProcessIdentity::cachedCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace ferrow::platform
