// Which program a process is, when it may have been started through the
// dynamic loader: an executable without an interpreter is named by the
// program mapped into it, so a renamed or altered copy of the loader still
// names the program it runs, and a program merely named like the loader is
// itself, whatever it maps.

#include "platform/ProcessIdentity.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/ChildProcess.h"
#include "support/ProcessMaps.h"
#include "support/TempDir.h"

using ferrow::platform::ProcessIdentity;
using ferrow::test::mapsExecutable;
using ferrow::test::TempDir;
namespace fs = std::filesystem;
using ferrow::test::loaderOfThisProcess;
using namespace std::chrono_literals;

namespace {

pid_t start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A copy of `from` at `to` (a link where the file system allows: the name is
// what counts), executable.
void place(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error) fs::copy_file(from, to);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
}

// A copy of the 64-bit program `from` at `to` whose PT_INTERP names
// `interpreter` instead; false when it does not fit.
bool copyNamingInterpreter(const fs::path& from, const fs::path& to, const std::string& interpreter) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof header) return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph{};
        const size_t at = header.e_phoff + i * sizeof ph;
        if (at + sizeof ph > bytes.size()) return false;
        std::memcpy(&ph, bytes.data() + at, sizeof ph);
        if (ph.p_type != PT_INTERP) continue;
        if (interpreter.size() + 1 > ph.p_filesz || ph.p_offset + ph.p_filesz > bytes.size()) return false;
        std::string name = interpreter;
        name.resize(ph.p_filesz, '\0');
        bytes.replace(ph.p_offset, ph.p_filesz, name);
        std::ofstream(to, std::ios::binary) << bytes;
        fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
        return true;
    }
    return false;
}

}  // namespace

// Maps --map=PATH executable, as a program may, and waits to be killed.
TEST(ProcessIdentityChild, DISABLED_MapsAProgram) {
    const auto path = ferrow::test::childArgument("map");
    if (!path) _exit(3);
    std::FILE* file = std::fopen(path->c_str(), "rb");
    if (!file) _exit(3);
    if (::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, ::fileno(file), 0) == MAP_FAILED) _exit(3);
    for (;;) std::this_thread::sleep_for(1s);
}

TEST(ProcessIdentityTest, TheLoaderIsKnownByItsFileNotItsName) {
    const std::string loader = loaderOfThisProcess();
    ASSERT_FALSE(loader.empty());
    const std::string sleep = fs::canonical("/bin/sleep").string();
    TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    place(loader, folder / "runner");
    place(sleep, folder / "copied-sleep");
    // This test program under the loader's own file name.
    place(fs::read_symlink("/proc/self/exe"), folder / fs::path(loader).filename());
    const std::string namedLikeTheLoader = (folder / fs::path(loader).filename()).string();
    const std::string childTest = "--gtest_filter=ProcessIdentityChild.DISABLED_MapsAProgram";

    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string mapped;  // what the process maps once it runs
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"through the loader", {loader, "/bin/sleep", "30"}, sleep, sleep},
        {"through a renamed copy of the loader", {(folder / "runner").string(), "/bin/sleep", "30"}, sleep, sleep},
        {"a copied program through a renamed copy of the loader",
         {(folder / "runner").string(), (folder / "copied-sleep").string(), "30"},
         (folder / "copied-sleep").string(),
         (folder / "copied-sleep").string()},
        {"a program named like the loader, mapping another",
         {namedLikeTheLoader, childTest, "--gtest_also_run_disabled_tests", "--map=" + sleep},
         sleep,
         namedLikeTheLoader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = start(c.argv);
        ASSERT_GT(pid, 0);
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!mapsExecutable(pid, c.mapped) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(mapsExecutable(pid, c.mapped));
        EXPECT_EQ(ProcessIdentity::programPath("/proc", pid), c.expected);
        EXPECT_EQ(ProcessIdentity().executablePath(pid), c.expected);
        stop(pid);
    }

    EXPECT_TRUE(ProcessIdentity::isDynamicLoader(loader));
    EXPECT_TRUE(ProcessIdentity::isDynamicLoader((folder / "runner").string()));
    EXPECT_FALSE(ProcessIdentity::isDynamicLoader(namedLikeTheLoader));
    EXPECT_FALSE(ProcessIdentity::isDynamicLoader(sleep));
    EXPECT_FALSE(ProcessIdentity::isDynamicLoader((folder / "missing").string()));
}

// A program run through the loader that names a FIFO as its interpreter: the
// look-up does not wait for a writer that never comes (it would hold up every
// flow behind it); the program mapped into the loader names the process.
TEST(ProcessIdentityTest, AnInterpreterNamingAFifoDoesNotHoldUpTheLookUp) {
    const std::string loader = loaderOfThisProcess();
    ASSERT_FALSE(loader.empty());
    TempDir dir;
    const fs::path program = fs::canonical(dir.path()) / "sleep-naming-a-fifo";
    // Short enough to fit where the loader's name stood.
    const std::string fifo = "/tmp/ferrow-fifo-" + std::to_string(::getpid());
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(copyNamingInterpreter("/bin/sleep", program, fifo));

    const pid_t pid = start({loader, program.string(), "30"});
    ASSERT_GT(pid, 0);
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!mapsExecutable(pid, program.string()) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(mapsExecutable(pid, program.string()));
    auto answer = std::async(std::launch::async, [pid] { return ProcessIdentity::programPath("/proc", pid); });
    if (answer.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the look-up waits on the FIFO";
        // A writer lets it go on.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        answer.wait();
        if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(answer.get(), program.string());
    stop(pid);
    fs::remove(fifo);
}

// An executable without an interpreter of its own is named by the program
// mapped into it, whatever its bytes: copies of the loader with a byte
// appended or changed run sleep as sleep. A static program with no other
// program mapped (a library is none) is itself.
TEST(ProcessIdentityTest, AnExecutableWithoutInterpreterIsNamedByTheProgramMappedIntoIt) {
    const std::string loader = loaderOfThisProcess();
    ASSERT_FALSE(loader.empty());
    const std::string sleep = fs::canonical("/bin/sleep").string();
    TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    std::ifstream in(loader, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), size_t{EI_NIDENT});
    auto writeProgram = [](const fs::path& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary) << contents;
        fs::permissions(path, fs::perms(0755));
    };
    writeProgram(folder / "loader-appended", bytes + '\0');
    std::string changed = bytes;
    changed[EI_PAD + 1] = static_cast<char>(changed[EI_PAD + 1] ^ 0x5a);  // padding the kernel does not read
    writeProgram(folder / "loader-changed", changed);
    std::string library;  // mapped by every dynamic program here
    {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line) && library.empty();) {
            if (auto at = line.find("/libc.so.6"); at != std::string::npos) library = line.substr(line.find('/'));
        }
    }
    ASSERT_FALSE(library.empty());
    const std::string sleeper = fs::canonical(FERROW_STATIC_SLEEPER).string();

    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string mapped;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a copy of the loader with a byte appended", {(folder / "loader-appended").string(), sleep, "30"}, sleep, sleep},
        {"a copy of the loader with a byte changed", {(folder / "loader-changed").string(), sleep, "30"}, sleep, sleep},
        {"a static program mapping a program", {sleeper, sleep}, sleep, sleep},
        {"a static program mapping a library", {sleeper, library}, library, sleeper},
        {"a static program mapping nothing", {sleeper}, "", sleeper},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = start(c.argv);
        ASSERT_GT(pid, 0);
        if (!c.mapped.empty()) {
            const auto limit = std::chrono::steady_clock::now() + 20s;
            while (!mapsExecutable(pid, c.mapped) && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(5ms);
            }
            EXPECT_TRUE(mapsExecutable(pid, c.mapped));
        }
        EXPECT_EQ(ProcessIdentity::programPath("/proc", pid), c.expected);
        EXPECT_EQ(ProcessIdentity().executablePath(pid), c.expected);
        stop(pid);
    }
}
