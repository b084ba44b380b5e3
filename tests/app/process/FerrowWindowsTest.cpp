#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <memory>

#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "FerrowLaunch.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::startLimit;
using ferrow::test::TestProcess;

namespace {

// Ferrow with set-up completed, its folders in a temporary directory.
class FerrowWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"runtime", "state", "support", "run"}) std::filesystem::create_directories(dir / name);
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        writePreferences(R"({"hasCompletedSetup": true})");
    }

    void writePreferences(const std::string& json) { ferrow::test::writeText(dir / "state" / "preferences.json", json); }
    QJsonObject preferences() {
        return QJsonDocument::fromJson(QByteArray::fromStdString(ferrow::test::readText(dir / "state" / "preferences.json")))
            .object();
    }

    std::unique_ptr<TestProcess> start(const std::string& name, std::vector<std::string> arguments = {}) {
        return std::make_unique<TestProcess>(ferrow::test::ferrowLaunch(dir.path(), name, arguments));
    }

    void quit(TestProcess& process) {
        process.signal(SIGTERM);
        ASSERT_TRUE(process.waitForExit(changeLimit)) << process.output();
        EXPECT_EQ(process.exitCode(), 0) << process.output();
    }

    ferrow::test::TempDir dir;
};

}  // namespace

// Started at login: no tray here, and no window until asked for.
TEST_F(FerrowWindowsTest, SecondLaunchOpensTheWindowAndADeepLinkSelectsTheAccountPage) {
    auto app = start("first", {"--autostart"});
    ASSERT_TRUE(app->waitForOutput("Ferrow is running", startLimit)) << app->output();

    auto again = start("again");
    ASSERT_TRUE(again->waitForExit(startLimit)) << again->output();
    EXPECT_EQ(again->exitCode(), 0);
    ASSERT_TRUE(app->waitForOutput("Main window opened", changeLimit)) << app->output();

    auto link = start("link", {"ferrow://account"});
    ASSERT_TRUE(link->waitForExit(startLimit)) << link->output();
    ASSERT_TRUE(app->waitForOutput("Deep link path: account", changeLimit)) << app->output();
    // The windows' QML loaded without a warning.
    EXPECT_EQ(app->output().find("qrc:/qt/qml/Ferrow"), std::string::npos) << app->output();
    quit(*app);
    const QJsonObject saved = preferences();
    EXPECT_EQ(saved.value("app.selectedTab").toString(), "account");
    EXPECT_TRUE(saved.value("FerrowMainWindow").isObject());
}

// The account page takes a reset link as it arrives; the window, closed
// then, still opens on that page, its form drawn without a warning.
TEST_F(FerrowWindowsTest, AResetLinkWhileTheWindowIsClosedOpensItOnTheAccountPage) {
    auto app = start("first", {"--autostart"});
    ASSERT_TRUE(app->waitForOutput("Ferrow is running", startLimit)) << app->output();

    auto link = start("link", {"ferrow://reset-password?token=abc123"});
    ASSERT_TRUE(link->waitForExit(startLimit)) << link->output();
    EXPECT_EQ(link->exitCode(), 0);
    ASSERT_TRUE(app->waitForOutput("Main window opened", changeLimit)) << app->output();
    EXPECT_EQ(app->output().find("qrc:/qt/qml/Ferrow"), std::string::npos) << app->output();
    quit(*app);
    EXPECT_EQ(preferences().value("app.selectedTab").toString(), "account");
}

TEST_F(FerrowWindowsTest, MainWindowOpensAtItsSavedFrameAfterARestart) {
    writePreferences(R"({"hasCompletedSetup": true,
                         "FerrowMainWindow": {"x": 40, "y": 50, "width": 700, "height": 520}})");
    auto app = start("first");
    ASSERT_TRUE(app->waitForOutput("Ferrow is running", startLimit)) << app->output();
    auto again = start("again");
    ASSERT_TRUE(again->waitForExit(startLimit)) << again->output();
    ASSERT_TRUE(app->waitForOutput("Main window frame restored: 40,50 700x520", changeLimit)) << app->output();
    quit(*app);
}

// A controls style named in the environment (here a folder, as a theme tool
// may leave it) is refused: the set-up window opens with Ferrow's own, and
// Ferrow keeps running.
TEST_F(FerrowWindowsTest, AControlsStyleFromTheEnvironmentIsIgnored) {
    writePreferences("{}");
    std::filesystem::create_directories(dir / "style");
    auto options = ferrow::test::ferrowLaunch(dir.path(), "styled", {});
    options.environment["QT_QUICK_CONTROLS_STYLE"] = (dir / "style").string();
    auto app = std::make_unique<TestProcess>(options);
    // Logged once the window is built (a window that failed to build crashed here).
    ASSERT_TRUE(app->waitForOutput("Startup window opened", startLimit)) << app->output();
    EXPECT_TRUE(app->waitForOutput("Ignoring QT_QUICK_CONTROLS_STYLE=", 1s)) << app->output();
    EXPECT_EQ(app->output().find("Component is not ready"), std::string::npos) << app->output();
    EXPECT_EQ(app->output().find("could not be loaded"), std::string::npos) << app->output();
    quit(*app);
}
