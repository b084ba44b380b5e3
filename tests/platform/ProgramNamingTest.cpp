// Naming a process's program for a rule (ProgramNaming), through real
// processes: each naming judges the process again where it changed (what it
// maps, its tracer, a program run again, the same file too), at a cost that
// grows with what it maps and reads no file the rules do not make matter;
// and the variables a process was started with count only where they name a
// place another account can change (ForeignCode::environmentReason).

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ExecutableMapping.h"
#include "platform/ForeignCode.h"
#include "platform/ProgramNaming.h"
#include "platform/RuledPrograms.h"
#include "platform/UniqueFd.h"
#include "support/ProcessMaps.h"
#include "support/ReportingProcess.h"
#include "support/TempDir.h"

// The case tables leave trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ferrow::platform::namingtest {
namespace {

namespace fs = std::filesystem;
using ferrow::test::loaderOfThisProcess;

bool onlyRootWrites(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_uid == 0 && !(info.st_mode & (S_IWGRP | S_IWOTH));
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// What one look at a process is expected to find.
struct Look {
    bool allowance = false;
    std::string reason;  // part of why not
    bool mapsRuled = false;  // the ruled program among its mapped ones
};

struct ChangeCase {
    const char* name;
    std::vector<std::string> steps;  // the attacker's; each "pause" is a look
    std::vector<Look> looks;
    std::vector<std::string> environment;
    int traceBeforeLook = -1;  // the test traces it before this look
    uint64_t execsSeen = 0;    // programs run again that the looks found
};

// Each process named at each pause by one ProgramNaming, as the filter names
// a process at each of its flows: the allowance holds only while each look
// holds, and what changed since the last look is what is judged.
TEST(ProgramNamingTest, AProcessIsJudgedAgainWhereItChanged) {
    if (::geteuid() != 0) GTEST_SKIP() << "judging what another process maps needs root";
    const std::string attacker = fs::canonical(FERROW_PROGRAM_ATTACKER).string();
    if (!onlyRootWrites(attacker)) GTEST_SKIP() << "the build tree is not root's alone";
    const std::string sleep = fs::canonical("/bin/sleep").string();
    test::TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    // The account's own library and folder.
    const std::string own = (folder / "libown.so").string();
    fs::copy_file(FERROW_PLAIN_PROBE_MODULE, own);
    fs::permissions(own, fs::perms(0755));
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    const fs::path ownFolder = folder / "own";
    fs::create_directories(ownFolder);
    ASSERT_EQ(::chown(ownFolder.c_str(), 65534, 65534), 0);

    auto rules = std::make_shared<RuledPrograms>();
    rules->set({sleep}, {attacker});
    const std::vector<ChangeCase> cases = {
        {"nothing changed", {"pause", "pause", "pause"}, {{true}, {true}, {true}}},
        {"its own program run again", {"pause", "exec-self", "pause"}, {{true}, {true}}, {}, -1, 1},
        {"run again with the account's library preloaded",
         {"pause", "exec-self=LD_PRELOAD=" + own, "pause"},
         {{true}, {false, own + ", which not only root can write"}},
         {},
         -1,
         1},
        {"run again with a folder of the account's in LD_LIBRARY_PATH (nothing more mapped)",
         {"pause", "exec-self=LD_LIBRARY_PATH=" + ownFolder.string(), "pause"},
         {{true}, {false, "LD_LIBRARY_PATH"}},
         {},
         -1,
         1},
        {"the account's library mapped after the first look",
         {"pause", "map=" + own, "pause"},
         {{true}, {false, own + ", which not only root can write"}}},
        {"a ruled program mapped after the first look", {"pause", "map=" + sleep, "pause"}, {{true}, {true, "", true}}},
        {"traced after the first look, and for good", {"pause", "wait-traced", "pause", "pause"},
         {{true}, {false, "is traced by pid"}, {false, "is traced by pid"}}, {}, 1},
        {"started with root's folder in LD_LIBRARY_PATH",
         {"pause"},
         {{true}},
         {"LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu:/lib"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramNaming naming;
        naming.setRules(rules);
        test::ReportingProcess::Options options;
        options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
        std::vector<std::string> argv = {attacker};
        argv.insert(argv.end(), c.steps.begin(), c.steps.end());
        test::ReportingProcess process(argv, options);
        for (size_t i = 0; i < c.looks.size(); ++i) {
            SCOPED_TRACE("look " + std::to_string(i + 1));
            if (static_cast<int>(i) == c.traceBeforeLook) {
                ASSERT_EQ(::ptrace(PTRACE_SEIZE, process.pid(), nullptr, nullptr), 0) << std::strerror(errno);
                ASSERT_TRUE(process.write("go\n"));
            }
            ASSERT_EQ(process.line(), "paused");
            const auto before = naming.statistics();
            const ProgramIdentity identity = naming.name(process.pid());
            const auto after = naming.statistics();
            EXPECT_EQ(identity.name, attacker);
            EXPECT_EQ(identity.allowance, c.looks[i].allowance) << identity.noAllowance;
            if (!c.looks[i].reason.empty()) {
                EXPECT_NE(identity.noAllowance.find(c.looks[i].reason), std::string::npos) << identity.noAllowance;
            }
            EXPECT_EQ(contains(identity.mapped, sleep), c.looks[i].mapsRuled);
            if (i > 0 && c.execsSeen == 0 && c.looks[i - 1].allowance) {
                // Looked at again: only what it newly maps is judged.
                EXPECT_EQ(after.fresh, before.fresh);
                EXPECT_LE(after.filesJudged - before.filesJudged, 1u);
            }
            if (static_cast<int>(i + 1) != c.traceBeforeLook && i + 1 < c.looks.size()) {
                ASSERT_TRUE(process.write("go\n"));
            }
        }
        EXPECT_EQ(naming.statistics().execsSeen, c.execsSeen);
    }
}

// A process that maps many files of its own costs a reading of its maps
// alone when neither its program nor anything it maps is ruled: no file
// opened or asked about, the reading in parts of a bounded size. Its program
// run by the loader must be found among what it maps: each file's stat once
// a naming, its header once (remembered), and not again at the next look.
TEST(ProgramNamingTest, NamingCostsAReadingOfWhatIsMappedAndNoFileTheRulesDoNotNeed) {
    if (::geteuid() != 0) GTEST_SKIP() << "reading another process's mappings needs root";
    const std::string attacker = fs::canonical(FERROW_PROGRAM_ATTACKER).string();
    const std::string loader = loaderOfThisProcess();
    ASSERT_FALSE(loader.empty());
    test::TempDir dir;
    const fs::path files = dir.path() / "files";
    fs::create_directories(files);
    constexpr int count = 1500;
    std::string page(4096, 'x');
    for (int i = 0; i < count; ++i) std::ofstream(files / std::to_string(i), std::ios::binary) << page;
    auto rules = std::make_shared<RuledPrograms>();
    rules->set({fs::canonical("/bin/sleep").string()}, {"/usr/bin/nothing-allowed"});

    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string expectedName;
        bool statsEachFile;
    };
    for (const Case& c : {Case{"run plainly", {attacker, "map-dir=" + files.string(), "pause", "pause"}, attacker, false},
                          Case{"run by the loader", {loader, attacker, "map-dir=" + files.string(), "pause", "pause"},
                               attacker, true}}) {
        SCOPED_TRACE(c.name);
        test::ReportingProcess process(c.argv, {});
        ASSERT_EQ(process.line(), "paused");
        ProgramNaming naming;
        naming.setRules(rules);
        ProgramNaming::Naming first(process.pid());
        size_t parts = 1;
        uint64_t read = 0;
        while (!naming.advance(first)) {
            ++parts;
            const uint64_t now = naming.statistics().mapsBytes;
            // A part reads about its budget of maps (a chunk more at most).
            EXPECT_LE(now - read, ProgramNaming::partBudget * 128 + 16384);
            read = now;
        }
        EXPECT_EQ(first.program().name, c.expectedName);
        const auto stats = naming.statistics();
        EXPECT_GE(parts, 4u) << "in parts";
        if (c.statsEachFile) {
            EXPECT_GE(stats.filesStated, static_cast<uint64_t>(count));
            EXPECT_LE(stats.filesStated, static_cast<uint64_t>(count) + 64);
        } else {
            // (One may share the ruled program's inode number on another file system.)
            EXPECT_LE(stats.filesStated, 2u);
            EXPECT_LE(stats.headersRead, 1u);
        }
        ASSERT_TRUE(process.write("go\n"));
        ASSERT_EQ(process.line(), "paused");
        EXPECT_EQ(naming.name(process.pid()).name, c.expectedName);
        const auto again = naming.statistics();
        // What it mapped before is not asked about again, but the program it runs.
        EXPECT_LE(again.filesStated - stats.filesStated, 1u);
        EXPECT_EQ(again.headersRead, stats.headersRead);
        EXPECT_EQ(again.fresh, stats.fresh);
    }
}

// The variables that load code count where they name a place another
// account can change, as the process sees it from its root.
TEST(ProgramNamingTest, AVariableThatLoadsCodeCountsOnlyWhereItNamesAPlaceAnotherAccountCanChange) {
    using namespace std::string_literals;
    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(root.get(), 0);
    // A folder of root's alone outside /tmp (which anyone may write), with
    // links in it to root's folder and to the account's.
    std::string rootsTemplate = "/run/ferrow-naming-XXXXXX";
    const bool rootsFolder = ::geteuid() == 0 && ::mkdtemp(rootsTemplate.data()) != nullptr;
    test::TempDir accounts;
    const fs::path roots = rootsTemplate;
    if (rootsFolder) {
        fs::create_symlink("/usr/lib", roots / "to-roots");
        fs::create_symlink(accounts.path(), roots / "to-accounts");
        fs::create_directories(roots / "lib");
    }
    struct Case {
        const char* name;
        std::string environment;
        bool secure = false;
        std::string failing;  // empty: it does not count
        bool needsRootsFolder = false;
    };
    const std::vector<Case> cases = {
        {"root's library folders", "LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu:/lib"},
        {"a vendor's folder that does not exist under root's", "LD_LIBRARY_PATH=/opt/vendor-that-is-not/lib"},
        {"a folder anyone may write", "LD_LIBRARY_PATH=/tmp", false, "/tmp"},
        {"a folder of the account's", "QT_PLUGIN_PATH=" + accounts.path().string(), false, "/tmp"},
        {"root's folder, then the working folder", "LD_LIBRARY_PATH=/usr/lib:", false, "the working folder"},
        {"a relative folder", "GIO_MODULE_DIR=lib/gio", false, "lib/gio"},
        {"root's GIO modules", "GIO_MODULE_DIR=/usr/lib/x86_64-linux-gnu/gio/modules"},
        {"a library name the loader searches for", "LD_PRELOAD=libc.so.6"},
        {"a file of root's preloaded", "LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libc.so.6"},
        {"a file of the account's preloaded, beside root's", "LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libc.so.6 /tmp/x.so",
         false, "/tmp"},
        {"the loader's variable in secure mode", "LD_PRELOAD=/tmp/x.so", true},
        {"another library's variable in secure mode", "QT_PLUGIN_PATH=/tmp", true, "/tmp"},
        {"a link of root's to root's folder", "LD_LIBRARY_PATH=" + (roots / "to-roots").string(), false, "", true},
        {"a link of root's to the account's folder", "LD_LIBRARY_PATH=" + (roots / "to-accounts/lib").string(), false,
         "/tmp", true},
        {"up out of root's folder and into /tmp", "LD_LIBRARY_PATH=" + (roots / "lib/../../../tmp").string(), false,
         "/tmp", true},
        {"the empty value", "LD_PRELOAD="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRootsFolder && !rootsFolder) {
            std::cout << "not run (needs root for a folder of root's): " << c.name << std::endl;
            continue;
        }
        const std::string environment = "HOME=/root\0"s + c.environment + "\0LANG=C\0"s;
        const auto reason = ForeignCode::environmentReason(environment, root.get(), c.secure);
        if (c.failing.empty()) {
            EXPECT_EQ(reason, std::nullopt) << *reason;
        } else {
            ASSERT_TRUE(reason.has_value());
            EXPECT_NE(reason->find("(" + c.failing), std::string::npos) << *reason;
        }
    }
    if (rootsFolder) fs::remove_all(roots);
}

// A file mapped below 0x10000000 (a program linked without PIE) is reached
// through its own link, as every other: maps pads the addresses that
// map_files does not.
TEST(ProgramNamingTest, EveryMappedFileIsReachedThroughItsLinkWhateverItsAddress) {
    if (::geteuid() != 0) GTEST_SKIP() << "map_files needs root";
    const std::string program = fs::canonical(FERROW_PROGRAM_ATTACKER_NOPIE).string();
    test::ReportingProcess process({program, "ready"}, {});
    ASSERT_EQ(process.line(), "ready");
    const auto directory = fs::path("/proc") / std::to_string(process.pid());
    struct stat exe {};
    ASSERT_EQ(::stat((directory / "exe").c_str(), &exe), 0);
    ForeignCode::Options options;
    options.executable = true;
    options.listAll = true;
    const auto inspection = ForeignCode::inspect(directory, process.pid(), exe, options);
    bool low = false;
    for (const auto& file : inspection.files) {
        SCOPED_TRACE(file.mapping.path + " at " + file.mapping.range);
        if (file.mapping.start < 0x10000000) low = true;
        EXPECT_FALSE(file.link.empty());
    }
    // The program's own mappings are all below 0x10000000: its file is reached by its link too.
    std::ifstream in(directory / "maps");
    const std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& mapping : ExecutableMapping::parse(maps)) {
        if (mapping.start >= 0x10000000) continue;
        low = true;
        struct stat linked {};
        EXPECT_EQ(::stat((directory / "map_files" / mapping.range).c_str(), &linked), 0) << mapping.range;
        EXPECT_EQ(linked.st_ino, static_cast<ino_t>(mapping.inode));
    }
    EXPECT_TRUE(low) << "nothing mapped below 0x10000000";
}

}  // namespace
}  // namespace ferrow::platform::namingtest
