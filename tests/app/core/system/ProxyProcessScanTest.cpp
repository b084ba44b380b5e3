// The DNS proxy's process found in the real process table by its program's
// name and its support folder, as the application looks for a proxy whose
// status file has gone stale.

#include "app/core/system/ProxyProcessScan.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/TestProcess.h"

namespace ferrow::app {
namespace {

using namespace std::chrono_literals;

// Serves both as the file name of the link to the shell and as the name searched for, so the two
// can't drift apart.
const QString proxyName = QStringLiteral("quenmark.Tolvane2.extension");

TEST(ProxyProcessScanTest, FindsTheProxyOfThisSupportFolderOnly) {
    test::TempDir dir;
    const std::filesystem::path bin = dir / "bin";
    const std::filesystem::path support = dir / "support";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(support);
    // The process is given the real path, so a search through this link matches only if both
    // folders are resolved before comparing.
    std::filesystem::create_directory_symlink(support, dir / "support-link");
    // A shell named as the proxy, waiting with the proxy's arguments.
    std::filesystem::create_symlink("/bin/sh", bin / proxyName.toStdString());
    // The trailing ":" keeps the shell from replacing itself with sleep as its last command, which
    // would lose this command line. "proxy" becomes $0 and the options after it are positional
    // parameters the script ignores.
    test::TestProcess proxy({{(bin / proxyName.toStdString()).string(), "-c", "sleep 600; :", "proxy", "--support-dir",
                              support.string(), "--run-dir", (dir / "run").string()},
                             {},
                             {},
                             std::nullopt,
                             dir / "proxy.out"});
    ASSERT_TRUE(test::waitUntil([&] { return ProxyProcessScan::found("/proc", proxyName, support); }, 10s))
        << "the process of this support folder";

    // The proxy runs throughout these cases, so each false comes from the arguments. "Another
    // program" shares its first 15 characters, all that Linux keeps in a process's short name,
    // with the proxy.
    struct Case {
        const char* name;
        QString executable;
        std::filesystem::path supportDir;
        bool found;
    } cases[] = {
        {"the folder through a link", proxyName, dir / "support-link", true},
        {"the folder written otherwise", proxyName, dir / "." / "support" / "", true},
        {"another support folder", proxyName, dir / "other", false},
        {"another program", QStringLiteral("quenmark.Tolvane2.contentfilter"), support, false},
        {"no such process table", proxyName, support, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is picked by its name, so renaming it means changing this too. Its "proc"
        // folder is never created.
        const std::filesystem::path proc = std::string(c.name) == "no such process table" ? dir / "proc" : "/proc";
        EXPECT_EQ(ProxyProcessScan::found(proc, c.executable, c.supportDir), c.found);
    }

    proxy.kill();
    ASSERT_TRUE(proxy.waitForExit(10s));
    EXPECT_TRUE(test::waitUntil([&] { return !ProxyProcessScan::found("/proc", proxyName, support); }, 10s))
        << "an ended process is not found";
}

}  // namespace
}  // namespace ferrow::app
