#include "app/linux/AdminOperations.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/core/foundation/TimerScheduler.h"
#include "app/linux/HelperRunner.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::AdminError;
using ferrow::app::AdminOperations;
using ferrow::app::HelperRunner;
using ferrow::test::readText;
using ferrow::test::spinUntil;
using ferrow::test::writeText;
using json = nlohmann::json;

namespace {

// A pkexec stand-in: records its arguments and standard input, waits until
// the test's event loop has created "go", then writes the line in "stderr"
// and exits with the status in "status".
struct PkexecFixture {
    PkexecFixture() {
        const std::string d = dir.path().string();
        writeText(dir.path() / "pkexec",
                  "#!/bin/sh\necho \"$@\" > '" + d + "/argv'\ncat > '" + d + "/stdin'\n"
                  "i=0; while [ ! -e '" + d + "/go' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                  "cat '" + d + "/stderr' >&2 2>/dev/null\nexit $(cat '" + d + "/status')\n");
        std::filesystem::permissions(dir.path() / "pkexec", std::filesystem::perms::owner_all);
        HelperRunner::Options options;
        options.pkexec = dir.path() / "pkexec";
        options.helper = "/usr/lib/ferrow/ferrow-helper";
        runner = std::make_unique<HelperRunner>(options, timers, log.logger);
        operations = std::make_unique<AdminOperations>(*runner, log.logger);
    }

    // Runs one operation; the "go" file appears only through the event loop.
    std::optional<AdminError> outcome(const std::function<void(AdminOperations::Completion)>& start) {
        bool done = false;
        std::optional<AdminError> error;
        start([&](std::optional<AdminError> e) {
            error = std::move(e);
            done = true;
        });
        QTimer::singleShot(20, [this] { writeText(dir.path() / "go", ""); });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        std::filesystem::remove(dir.path() / "go");
        return error;
    }

    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    ferrow::app::TimerScheduler timers;
    std::unique_ptr<HelperRunner> runner;
    std::unique_ptr<AdminOperations> operations;
};

}  // namespace

// pkexec's answers become the operation's error: 126 the dismissed request,
// 127 a refusal, any other failure the helper's line; the event loop runs
// while the helper does.
TEST(AdminOperationsTest, PkexecStatusesBecomeTheErrors) {
    struct Case {
        int status;
        std::string line;
        std::optional<std::string> description;
        std::optional<AdminError::Kind> kind;
    };
    const std::vector<Case> cases = {
        {0, "", std::nullopt, std::nullopt},
        {126, "", "Administrator authentication was cancelled.", AdminError::Kind::userCancelled},
        {127, "Error executing command as another user: Not authorized", "Administrator privileges are required for this operation.",
         AdminError::Kind::notAuthorized},
        {1, "cannot write config.json: No space left on device",
         "Failed to execute privileged operation: cannot write config.json: No space left on device",
         AdminError::Kind::scriptExecutionFailed},
        {2, "unknown key \"x\"", "Failed to execute privileged operation: unknown key \"x\"",
         AdminError::Kind::scriptExecutionFailed},
    };
    PkexecFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        writeText(f.dir.path() / "status", std::to_string(c.status));
        writeText(f.dir.path() / "stderr", c.line.empty() ? "" : c.line + "\n");
        auto error = f.outcome([&](auto done) { f.operations->disableFilteringWithAuth(done); });
        EXPECT_EQ(error.has_value(), c.kind.has_value());
        if (error && c.kind) {
            EXPECT_EQ(error->kind(), *c.kind);
            EXPECT_EQ(error->description().toStdString(), *c.description);
        }
        EXPECT_EQ(readText(f.dir.path() / "argv"), "/usr/lib/ferrow/ferrow-helper set-filtering\n");
        EXPECT_EQ(json::parse(readText(f.dir.path() / "stdin")), json({{"enabled", false}}));
    }
}

// Each operation's verb and its input, as JSON on standard input (never on
// a command line).
TEST(AdminOperationsTest, EachOperationSendsItsVerbAndInput) {
    PkexecFixture f;
    writeText(f.dir.path() / "status", "0");
    struct Case {
        std::function<void(AdminOperations::Completion)> start;
        std::string argv;
        json input;
    };
    const std::vector<Case> cases = {
        {[&](auto done) { f.operations->enableFilteringWithAuth(done); }, "set-filtering", {{"enabled", true}}},
        {[&](auto done) { f.operations->updateCategoriesWithAuth({"gambling", "a\"b$`c\\"}, std::nullopt, done); },
         "set-categories", {{"keys", {"gambling", "a\"b$`c\\"}}, {"presetId", nullptr}}},
        {[&](auto done) { f.operations->updateCategoriesWithAuth({}, QString("pro"), done); }, "set-categories",
         {{"keys", json::array()}, {"presetId", "pro"}}},
        {[&](auto done) {
             f.operations->performUninstallCleanupWithAuth(ferrow::shared::UninstallRetention::keepSettings,
                                                           "/usr/lib/ferrow/Ferrow", done);
         },
         "uninstall", {{"retention", 1}, {"appPath", "/usr/lib/ferrow/Ferrow"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv);
        EXPECT_FALSE(f.outcome(c.start).has_value());
        EXPECT_EQ(readText(f.dir.path() / "argv"), "/usr/lib/ferrow/ferrow-helper " + c.argv + "\n");
        EXPECT_EQ(json::parse(readText(f.dir.path() / "stdin")), c.input);
    }
}

// Through a pass-through pkexec to the real helper on a temporary root:
// config.json is switched and the notification posted.
TEST(AdminOperationsTest, TheRealHelperSwitchesFiltering) {
    if (::geteuid() != 0) GTEST_SKIP() << "the helper's privileged verbs run as root";
    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    ferrow::app::TimerScheduler timers;
    const auto root = std::filesystem::canonical(dir.path());
    std::filesystem::create_directories(root / "var/lib/ferrow");
    writeText(root / "var/lib/ferrow/config.json", R"({"filteringEnabled": true, "sequenceNumber": 7})");
    writeText(root / "pkexec", "#!/bin/sh\nexec \"$@\"\n");
    std::filesystem::permissions(root / "pkexec", std::filesystem::perms::owner_all);
    HelperRunner::Options options;
    options.pkexec = root / "pkexec";
    options.helper = FERROW_HELPER_PATH;
    options.helperArguments = {"--root", root.string()};
    HelperRunner runner(options, timers, log.logger);
    AdminOperations operations(runner, log.logger);

    bool done = false;
    std::optional<AdminError> error;
    operations.disableFilteringWithAuth([&](std::optional<AdminError> e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(error) << error->description().toStdString();
    json config = json::parse(readText(root / "var/lib/ferrow/config.json"));
    EXPECT_EQ(config["filteringEnabled"], false);
    EXPECT_EQ(config["wasManuallyPaused"], true);
    EXPECT_EQ(config["sequenceNumber"], 8);
    EXPECT_TRUE(std::filesystem::exists(root / "run/ferrow/notify/quenmark.tolvanemac.filteringStateChanged"));
    EXPECT_TRUE(log.contains("Filtering disabled with admin auth"));
}
