#include "platform/ProcessIdentity.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <set>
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

namespace {

std::optional<std::string> readLink(const std::filesystem::path& link) {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= 65536) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::string withoutDeletedMark(std::string path) {
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

std::string readSmall(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::array<char, 4096> chunk{};
    while (in && text.size() < (1u << 20)) {
        in.read(chunk.data(), chunk.size());
        text.append(chunk.data(), static_cast<size_t>(in.gcount()));
    }
    return text;
}

// The loader's first argument that is no option of its own: the program.
std::optional<std::string> loadedProgramArgument(const std::string& cmdline) {
    std::vector<std::string> args;
    for (size_t start = 0; start < cmdline.size();) {
        size_t end = cmdline.find('\0', start);
        if (end == std::string::npos) end = cmdline.size();
        args.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    static const std::set<std::string> withValue = {"--library-path", "--inhibit-rpath", "--audit", "--preload",
                                                    "--argv0", "--glibc-hwcaps-prefix", "--glibc-hwcaps-mask"};
    for (size_t i = 1; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg == "--") return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
        if (!arg.starts_with("--")) return arg.empty() ? std::nullopt : std::optional(arg);
        if (arg.find('=') == std::string::npos && withValue.contains(arg)) ++i;
    }
    return std::nullopt;
}

}  // namespace

bool ProcessIdentity::isDynamicLoader(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return (name.starts_with("ld-") || name.starts_with("ld.") || name.starts_with("ld64.")) &&
           name.find(".so") != std::string::npos;
}

std::optional<std::string> ProcessIdentity::programPath(const std::filesystem::path& procRoot, pid_t pid) {
    const auto directory = procRoot / std::to_string(pid);
    auto link = readLink(directory / "exe");
    if (!link) return std::nullopt;
    std::string path = withoutDeletedMark(*link);
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (!isDynamicLoader(path)) return path;

    auto argument = loadedProgramArgument(readSmall(directory / "cmdline"));
    if (!argument) return path;
    // Named with a slash the loader opens it as a path (from the working
    // directory when relative); a bare name it looks up among libraries.
    std::optional<std::string> wanted;
    if (argument->find('/') != std::string::npos) {
        std::filesystem::path candidate = *argument;
        if (candidate.is_relative()) {
            auto cwd = readLink(directory / "cwd");
            if (!cwd) return path;
            candidate = std::filesystem::path(*cwd) / candidate;
        }
        std::error_code ec;
        auto canonical = std::filesystem::canonical(candidate, ec);
        wanted = (ec ? candidate.lexically_normal() : canonical).string();
    }
    // The program must be mapped executable into the process: the argument
    // alone is text the process may have rewritten.
    std::istringstream maps(readSmall(directory / "maps"));
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode;
        if (!(fields >> range >> permissions >> offset >> device >> inode)) continue;
        if (permissions.size() < 3 || permissions[2] != 'x' || inode == "0") continue;
        std::string mapped;
        std::getline(fields >> std::ws, mapped);
        mapped = withoutDeletedMark(mapped);
        if (mapped.empty() || mapped.front() != '/' || mapped == path) continue;
        const bool matches = wanted ? mapped == *wanted
                                    : std::filesystem::path(mapped).filename().string() == *argument;
        if (matches) return mapped;
    }
    return path;
}

std::optional<std::string> ProcessIdentity::readExecutable(pid_t pid) const { return programPath(procRoot_, pid); }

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
