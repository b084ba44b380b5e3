#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/core/shell/AppArguments.h"
#include "app/ui/FerrowApp.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

// The application's object graph in this process, its folders in a
// temporary directory, no session bus and no daemon.
class FerrowAppShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& folder : {state, support, run, runtime, dir / "home", dir / "config"}) {
            std::filesystem::create_directories(folder);
        }
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::ofstream(state / "preferences.json") << R"({"hasCompletedSetup": true})";
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + (dir / "no-bus").string()));
    }

    QStringList arguments() const {
        return {QStringLiteral("--state-dir"),   QString::fromStdString(state.string()),
                QStringLiteral("--support-dir"), QString::fromStdString(support.string()),
                QStringLiteral("--run-dir"),     QString::fromStdString(run.string()),
                QStringLiteral("--backend-url"), QStringLiteral("https://127.0.0.1:9"),
                QStringLiteral("--system-bus"),  QString::fromStdString("unix:path=" + (dir / "no-system-bus").string())};
    }

    ferrow::test::TempDir dir;
    std::filesystem::path state = dir / "state";
    std::filesystem::path support = dir / "support";
    std::filesystem::path run = dir / "run";
    std::filesystem::path runtime = dir / "runtime";
};

}  // namespace

// stats.db held under another connection's exclusive lock: the application's
// first statistics read waits on it on the global pool. The application quits
// meanwhile; it must not end (and free what the read's results go to) before
// that read is over. The lock is let go once the application has ended, or
// after a second if it is still ending (it waits for the read).
TEST_F(FerrowAppShutdownTest, EndsOnlyAfterTheReadsItStartedOnTheGlobalPool) {
    const QStringList raw = arguments();
    ferrow::app::AppArguments parsed = ferrow::app::AppArguments::parse(raw);
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((support / "stats.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE holder(x); BEGIN EXCLUSIVE; INSERT INTO holder VALUES (1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(holder);

    std::mutex mutex;
    std::condition_variable changed;
    bool quitting = false, ended = false;
    std::thread releaser([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return quitting; });
        changed.wait_for(lock, 1s, [&] { return ended; });
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            quitting = ended = true;
        }
        changed.notify_all();
        if (releaser.joinable()) releaser.join();
    };

    int readsAtQuit = 0;
    {
        ferrow::app::FerrowApp app(std::move(parsed), raw);
        QTimer::singleShot(0, &app, [&] {
            readsAtQuit = QThreadPool::globalInstance()->activeThreadCount();
            {
                std::lock_guard lock(mutex);
                quitting = true;
            }
            changed.notify_all();
            QCoreApplication::quit();
        });
        EXPECT_EQ(app.run(), 0);
    }
    const int readsAfterEnd = QThreadPool::globalInstance()->activeThreadCount();
    finish();
    QThreadPool::globalInstance()->waitForDone();
    sqlite3_close(holder);

    EXPECT_GE(readsAtQuit, 1) << "no read was running when the application quit";
    EXPECT_EQ(readsAfterEnd, 0) << "the application ended while its reads still ran";
}
