#include "platform/ProcessIdentity.h"

#include "platform/ExecutableMapping.h"
#include "platform/ProcessIdentityLocation.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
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

namespace {

using MappedExecutable = ExecutableMapping;

bool sameFile(const MappedExecutable& mapped, const struct stat& st) {
    return S_ISREG(st.st_mode) && ::major(st.st_dev) == mapped.major && ::minor(st.st_dev) == mapped.minor &&
           static_cast<uint64_t>(st.st_ino) == mapped.inode;
}

// Each file once (by device and inode), but the executable (by its path or its file).
std::vector<MappedExecutable> executableMappings(const std::filesystem::path& directory, const std::string& skip,
                                                 const struct stat& executable) {
    std::vector<MappedExecutable> files;
    for (auto& mapped : ExecutableMapping::parse(readSmall(directory / "maps"))) {
        if (mapped.path.empty() || mapped.path.front() != '/' || mapped.path == skip) continue;
        if (sameFile(mapped, executable)) continue;
        bool seen = false;
        for (const auto& file : files) seen = seen || file.sameFileAs(mapped);
        if (!seen) files.push_back(std::move(mapped));
    }
    return files;
}

// The mapped file itself: through map_files (which needs privileges), else
// by its path here (`here`), which names that file.
int openMapped(const std::filesystem::path& mapFiles, const MappedExecutable& mapped, const std::string& here) {
    struct stat st {};
    int fd = ::open((mapFiles / mapped.range).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && sameFile(mapped, st)) return fd;
    if (fd >= 0) ::close(fd);
    if (here.empty()) return -1;
    fd = ::open(here.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && sameFile(mapped, st)) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool readAt(int fd, void* into, size_t size, uint64_t offset) {
    ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    return n == static_cast<ssize_t>(size);
}

// What an ELF file says of itself.
struct ElfFacts {
    bool elf = false;  // ELF of this machine's byte order
    // A program rather than a library: fixed-address, or position-independent
    // with an interpreter and either marked as such or without a library name.
    bool program = false;
    std::optional<std::string> interpreter;  // PT_INTERP: the loader it names
};

template <typename Header, typename ProgramHeader, typename Dynamic>
void readImage(int fd, ElfFacts& facts) {
    Header header{};
    if (!readAt(fd, &header, sizeof header, 0)) return;
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum > 512) {
        facts.program = header.e_type == ET_EXEC;
        return;
    }
    std::optional<ProgramHeader> dynamic;
    std::vector<ProgramHeader> programHeaders(header.e_phnum);
    if (!readAt(fd, programHeaders.data(), programHeaders.size() * sizeof(ProgramHeader), header.e_phoff)) return;
    for (const ProgramHeader& ph : programHeaders) {
        if (ph.p_type == PT_INTERP && ph.p_filesz > 1 && ph.p_filesz <= 4096) {
            std::string name(ph.p_filesz, '\0');
            if (readAt(fd, name.data(), name.size(), ph.p_offset)) facts.interpreter = name.substr(0, name.find('\0'));
        }
        if (ph.p_type == PT_DYNAMIC) dynamic = ph;
    }
    if (header.e_type == ET_EXEC) facts.program = true;
    if (header.e_type != ET_DYN || !facts.interpreter) return;
    if (!dynamic) {
        facts.program = true;
        return;
    }
    std::vector<Dynamic> entries(std::min<uint64_t>(dynamic->p_filesz, 64 * 1024) / sizeof(Dynamic));
    if (!readAt(fd, entries.data(), entries.size() * sizeof(Dynamic), dynamic->p_offset)) return;
    bool libraryName = false;
    for (const auto& entry : entries) {
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE)) {
            facts.program = true;
            return;
        }
        if (entry.d_tag == DT_SONAME) libraryName = true;
    }
    facts.program = !libraryName;
}

ElfFacts elfFacts(int fd) {
    ElfFacts facts;
    unsigned char ident[EI_NIDENT] = {};
    if (!readAt(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB)) {
        return facts;
    }
    if (ident[EI_CLASS] == ELFCLASS64) {
        facts.elf = true;
        readImage<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(fd, facts);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        facts.elf = true;
        readImage<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(fd, facts);
    }
    return facts;
}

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

std::optional<ProcessIdentity::Program> ProcessIdentity::program(const std::filesystem::path& procRoot, pid_t pid) {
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
    // The executable's path here: what the link says when, here, that names
    // the same file; else where the file is found here, or none.
    auto itself = [&] {
        result.path = ProcessIdentityLocation::find(*directory, exeLink, *link, exe).value_or(std::string());
        return result;
    };
    // A program that names its interpreter is itself, whatever its name;
    // only one without (a static program, or the loader) may run another.
    const int exeFd = ::open(exeLink.c_str(), O_RDONLY | O_CLOEXEC);
    if (exeFd < 0) return itself();
    const ElfFacts exeFacts = elfFacts(exeFd);
    ::close(exeFd);
    if (!exeFacts.elf || exeFacts.interpreter) return itself();

    // Such an executable that has another program mapped executable into it
    // runs that program, as the loader does (the file, a copy of it, or one
    // with a byte changed: what it holds is no proof, the mapped program is):
    // what the command line names (or a link there now points to) is only
    // text, and is consulted only when several programs are mapped. A
    // mapping's path is the process's too: each is named by its path here.
    struct MappedProgram {
        MappedExecutable mapping;
        std::string here;
    };
    const auto mapFiles = procRoot / std::to_string(pid) / "map_files";
    std::vector<MappedProgram> programs;
    for (auto& mapped : executableMappings(*directory, path, exe)) {
        auto mapLink = mapFiles / mapped.range;
        struct stat file {};
        if (::stat(mapLink.c_str(), &file) != 0 || !sameFile(mapped, file)) {
            // Its own stat out of reach (map_files needs privileges): what the mapping tells.
            file = {};
            file.st_dev = ::makedev(mapped.major, mapped.minor);
            file.st_ino = static_cast<ino_t>(mapped.inode);
            file.st_mode = S_IFREG;
            mapLink.clear();
        }
        const std::string text = mapped.deleted ? mapped.path + " (deleted)" : mapped.path;
        std::string here = ProcessIdentityLocation::find(*directory, mapLink, text, file).value_or(std::string());
        const int fd = openMapped(mapFiles, mapped, here);
        if (fd < 0) continue;
        const ElfFacts facts = elfFacts(fd);
        ::close(fd);
        if (facts.program) programs.push_back({std::move(mapped), std::move(here)});
    }
    if (programs.empty()) return itself();
    auto run = [&](const MappedProgram& program) {
        result.path = program.here;
        result.executable = false;
        return result;
    };
    if (programs.size() == 1) return run(programs.front());

    auto argument = loadedProgramArgument(readSmall(*directory / "cmdline"));
    if (!argument) return itself();
    if (argument->find('/') == std::string::npos) {
        // A bare name the loader looks up among libraries.
        for (const auto& program : programs) {
            if (std::filesystem::path(program.mapping.path).filename().string() == *argument) return run(program);
        }
        return itself();
    }
    // Named with a slash the loader opens it as a path, from its root or
    // its working directory; compared by file, not by name.
    const std::string named = argument->front() == '/' ? (*directory / "root").string() + *argument
                                                         : (*directory / "cwd" / *argument).string();
    struct stat st {};
    if (::stat(named.c_str(), &st) != 0) return itself();
    for (const auto& program : programs) {
        if (sameFile(program.mapping, st)) return run(program);
    }
    return itself();
}

std::optional<std::string> ProcessIdentity::programPath(const std::filesystem::path& procRoot, pid_t pid) {
    auto found = program(procRoot, pid);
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
