#include "app/linux/ProcInstallerProbe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/foundation/AsyncTestSupport.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace std::chrono_literals;

namespace {

std::optional<bool> ask(ferrow::app::ProcInstallerProbe& probe) {
    std::optional<bool> answer;
    probe.isInstallerRunning([&](bool running) { answer = running; });
    EXPECT_FALSE(answer);  // never inside the call
    ferrow::test::spinUntil([&] { return answer.has_value(); }, 10s);
    return answer;
}

}  // namespace

// A process named dpkg (a copy of sleep) is found while it runs and no
// longer once it has ended.
TEST(InstallerProbeTest, FindsARunningPackageManager) {
    ferrow::test::TempDir dir;
    const auto dpkg = dir.path() / "dpkg";
    std::filesystem::copy_file("/bin/sleep", dpkg);
    std::filesystem::permissions(dpkg, std::filesystem::perms::owner_all);
    ferrow::app::ProcInstallerProbe probe;
    if (ferrow::app::ProcInstallerProbe::scan(QStringLiteral("/proc"))) GTEST_SKIP() << "a package manager runs already";
    {
        ferrow::test::TestProcess process({{dpkg.string(), "30"}, {}, {}, {}, dir.path() / "out"});
        // The child carries its parent's name until its exec is done.
        ASSERT_TRUE(ferrow::test::spinUntil(
            [] { return ferrow::app::ProcInstallerProbe::scan(QStringLiteral("/proc")); }, 10s));
        EXPECT_EQ(ask(probe), std::optional<bool>(true));
        process.kill();
    }
    EXPECT_EQ(ask(probe), std::optional<bool>(false));
    // A folder that cannot be read finds nothing.
    EXPECT_FALSE(ferrow::app::ProcInstallerProbe::scan(QString::fromStdString((dir.path() / "missing").string())));
}
