#include "platform/ProcessIdentity.h"

#include "platform/ElfFile.h"
#include "platform/ExecutableMapping.h"
#include "platform/FlatpakName.h"
#include "platform/ForeignCode.h"
#include "platform/ProcessIdentityLocation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <unordered_set>
#include <sstream>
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

using MappedExecutable = ExecutableMapping;

bool sameFile(const MappedExecutable& mapped, const struct stat& st) {
    return S_ISREG(st.st_mode) && ::major(st.st_dev) == mapped.major && ::minor(st.st_dev) == mapped.minor &&
           static_cast<uint64_t>(st.st_ino) == mapped.inode;
}

bool readAt(int fd, void* into, size_t size, uint64_t offset) {
    ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    return n == static_cast<ssize_t>(size);
}

using ElfFacts = ElfFile;
ElfFacts elfFacts(int fd) { return ElfFile::read(fd); }

// Whether two open files hold the same bytes.
bool sameContents(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    if (sa.st_size != sb.st_size) return false;
    std::vector<char> left(65536), right(65536);
    for (uint64_t offset = 0; offset < static_cast<uint64_t>(sa.st_size); offset += left.size()) {
        const size_t size = std::min<uint64_t>(left.size(), static_cast<uint64_t>(sa.st_size) - offset);
        if (!readAt(a, left.data(), size, offset) || !readAt(b, right.data(), size, offset) ||
            std::memcmp(left.data(), right.data(), size) != 0) {
            return false;
        }
    }
    return true;
}

// Whether the open file `loader` is the interpreter a program names: that
// file, or a copy of it under any name. Each interpreter is compared once.
class LoaderMatch {
public:
    explicit LoaderMatch(int loader) : loader_(loader) {}
    bool isInterpreter(const std::string& interpreter) {
        auto found = answers_.find(interpreter);
        if (found != answers_.end()) return found->second;
        // A name from a file anyone may write: a FIFO or device there is opened
        // without waiting, and is no loader.
        const int fd = ::open(interpreter.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        const bool same = fd >= 0 && sameContents(loader_, fd);
        if (fd >= 0) ::close(fd);
        answers_[interpreter] = same;
        return same;
    }

private:
    int loader_;
    std::map<std::string, bool> answers_;
};

}  // namespace

std::optional<std::filesystem::path> ProcessIdentity::liveDirectory(const std::filesystem::path& procRoot, pid_t pid) {
    const auto directory = procRoot / std::to_string(pid);
    char byte = 0;
    if (::readlink((directory / "exe").c_str(), &byte, 1) >= 0) return directory;
    // Its first thread has ended and its memory went with it; the others
    // running on show the executable, each in its own directory.
    DIR* tasks = ::opendir((directory / "task").c_str());
    if (!tasks) return std::nullopt;
    std::optional<std::filesystem::path> live;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || std::to_string(pid) == entry->d_name) continue;
        auto task = directory / "task" / entry->d_name;
        if (::readlink((task / "exe").c_str(), &byte, 1) >= 0) {
            live = std::move(task);
            break;
        }
    }
    ::closedir(tasks);
    return live;
}

ProgramIdentity ProcessIdentity::Program::identity() const { return {path, allowance, noAllowance, mapped}; }

std::optional<ProcessIdentity::Program> ProcessIdentity::program(const std::filesystem::path& procRoot, pid_t pid,
                                                                 Detail detail) {
    const auto directory = liveDirectory(procRoot, pid);
    if (!directory) return std::nullopt;
    const auto exeLink = *directory / "exe";
    auto link = readLink(exeLink);
    struct stat exe {};
    if (!link || ::stat(exeLink.c_str(), &exe) != 0) return std::nullopt;
    const std::string path = withoutDeletedMark(*link);
    if (path.empty() || path.front() != '/') return std::nullopt;
    Program result;
    result.link = *link;
    result.device = exe.st_dev;
    result.inode = exe.st_ino;
    // A path here, under the name that outlives the updates of a Flatpak build.
    auto named = [](std::optional<std::string> here, const struct stat& file) {
        return here ? FlatpakName::stable(*here, file) : std::string();
    };
    // The executable's path here: what the link says when, here, that names
    // the same file; else where the file is found here, or none.
    const std::string itself = named(ProcessIdentityLocation::find(*directory, exeLink, *link, exe), exe);
    result.path = itself;
    // A program that names its interpreter is itself, whatever its name;
    // only one without (a static program, or the loader) may run another.
    ElfFacts exeFacts;
    if (const int exeFd = ::open(exeLink.c_str(), O_RDONLY | O_CLOEXEC); exeFd >= 0) {
        exeFacts = elfFacts(exeFd);
        ::close(exeFd);
    }
    const bool mayRunAnother = exeFacts.elf && !exeFacts.interpreter;
    result.stable = !mayRunAnother;
    if (detail == Detail::name && !mayRunAnother) return result;

    // What it runs beside its executable, and whether that is only root's code.
    ForeignCode::Options options;
    options.executable = true;
    options.listAll = true;
    const auto inspection = ForeignCode::inspect(*directory, pid, exe, options);
    result.allowance = !inspection.reason && !itself.empty();
    result.noAllowance = inspection.reason.value_or(itself.empty() ? "no path here names its executable" : "");

    // The programs (ELF executables, not libraries) mapped into it, each by
    // its path here. A mapping's path is the process's too: each is found here.
    std::vector<std::string> programs;
    for (const auto& file : inspection.files) {
        const auto& mapping = file.mapping;
        // The executable's own (a file system, such as btrfs, whose mappings
        // tell another device than its files do), or no program.
        if ((mapping.path == path && mapping.inode == static_cast<uint64_t>(exe.st_ino)) ||
            mapping.path.starts_with("/memfd:")) {
            continue;
        }
        // Its own stat out of reach (map_files needs privileges): what the mapping tells.
        struct stat info = file.info;
        if (!file.found) {
            info = {};
            info.st_dev = ::makedev(mapping.major, mapping.minor);
            info.st_ino = static_cast<ino_t>(mapping.inode);
            info.st_mode = S_IFREG;
        }
        const std::string text = mapping.deleted ? mapping.path + " (deleted)" : mapping.path;
        // The file itself: through map_files, else by its path here (found
        // first then, which costs more).
        std::optional<std::string> here;
        std::optional<bool> program;
        if (file.found) {
            if (auto known = ElfFile::known(info)) program = known->program;
        }
        if (!program) {
            int fd = -1;
            if (!file.link.empty()) {
                fd = ::open(file.link.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            } else {
                here = ProcessIdentityLocation::find(*directory, {}, text, info);
                if (here) fd = ::open(here->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            }
            struct stat opened {};
            if (fd < 0) continue;
            const bool same = ::fstat(fd, &opened) == 0 && sameFile(mapping, opened);
            const ElfFacts facts = same ? elfFacts(fd) : ElfFacts{};
            program = facts.program;
            ::close(fd);
            if (file.found && same) ElfFile::remember(opened, facts);
        }
        if (!*program) continue;
        if (!file.link.empty()) here = ProcessIdentityLocation::find(*directory, file.link, text, info);
        programs.push_back(named(here, info));
    }
    auto others = [&](const std::string& name) {
        std::vector<std::string> list;
        std::unordered_set<std::string_view> listed;
        for (const auto& program : programs) {
            if (!program.empty() && program != name && listed.insert(program).second) list.push_back(program);
        }
        return list;
    };
    if (!mayRunAnother || programs.empty()) {
        result.mapped = others(itself);
        return result;
    }
    // An executable without an interpreter that has another program mapped
    // executable runs that program, as the loader does (the file, a copy of
    // it, or one with a byte changed: what it holds is no proof, the mapped
    // program is). Its command line is text it may have written: with
    // several programs mapped, it is named by its executable. Either way it
    // runs another program than its executable, and has no allowance.
    result.allowance = false;
    result.executable = false;
    if (programs.size() == 1) {
        result.path = programs.front();
        result.noAllowance = "pid " + std::to_string(pid) + " runs its program through " + path;
    } else {
        result.path = itself;
        result.mapped = others(itself);
        result.noAllowance = "pid " + std::to_string(pid) + " has several programs mapped into " + path;
    }
    return result;
}

std::optional<std::string> ProcessIdentity::programPath(const std::filesystem::path& procRoot, pid_t pid) {
    auto found = program(procRoot, pid, Detail::name);
    if (!found || found->path.empty()) return std::nullopt;
    return std::move(found->path);
}

bool ProcessIdentity::isDynamicLoader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const ElfFacts facts = elfFacts(fd);
    bool loader = false;
    if (facts.elf && !facts.interpreter) {
        // The system's loader: the one this process's own executable names.
        const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        const ElfFacts own = self >= 0 ? elfFacts(self) : ElfFacts{};
        if (self >= 0) ::close(self);
        loader = own.interpreter && LoaderMatch(fd).isInterpreter(*own.interpreter);
    }
    ::close(fd);
    return loader;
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
