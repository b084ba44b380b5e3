/*
 * Takes the status check, the filtering switch and the category change through three sockets that
 * never give a reply. For each condition a test builds a fresh world, lets prepare() set up the
 * socket before the client can use it, starts one operation and then waits on two clocks in turn:
 * a short real spin for socket events and a one-second step of the manual clock for deadlines. For
 * the switch and the categories the outcome splits in two: a failed connection leads to the helper
 * callback, while a request that was sent and not answered ends as a failure without it.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

#include "app/core/daemon/ComponentStatus.h"
#include "app/core/daemon/DaemonClient.h"
#include "app/core/parental/AdminError.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/DaemonBlocklistManager.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "support/AppStateHarness.h"
#include "support/BlocklistWorld.h"
#include "support/EventLoop.h"
#include "support/ScriptedRpcServer.h"

// The application while the daemon is not running: no socket, a socket file
// nobody listens on, or a daemon that accepts and never answers. The status
// line says so, the protection switch takes the administrator-authorised
// path where the daemon cannot be reached, and every call ends within its
// deadline on the (manual) clock.

namespace ferrow::test {
namespace {

using namespace std::chrono_literals;
using app::ComponentStatus;

// The first two values both make connecting fail. With silent the request goes out, so the tests
// branch on that value alone.
enum class Daemon { noSocket, staleSocket, silent };

struct Condition {
    const char* name;
    Daemon daemon;
};

const Condition conditions[] = {
    {"no socket", Daemon::noSocket},
    {"stale socket file", Daemon::staleSocket},
    {"accepts and never answers", Daemon::silent},
};

// A socket file left behind by a listener that has gone.
void makeStaleSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A fatal assertion leaves only this function; prepare() still goes on and returns null.
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path that does not fit sun_path and keeps the terminator. The socket would
    // then be bound under a shorter name, and the exists check at the end would fail.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
    // Closing a bound Unix socket does not unlink its path, so the file stays while a connect to
    // it is refused.
    ASSERT_TRUE(std::filesystem::exists(path));
}

// The socket of each condition; the silent server lives as long as the result.
std::unique_ptr<ScriptedRpcServer> prepare(Daemon daemon, const std::filesystem::path& socket) {
    // Two of the three conditions return null, so a test may dereference the result only in its
    // silent branch.
    switch (daemon) {
        case Daemon::noSocket: return nullptr;
        case Daemon::staleSocket: makeStaleSocket(socket); return nullptr;
        case Daemon::silent:
            // A handler result of std::nullopt sends no reply, yet the request is still recorded,
            // which the switch test relies on to count what went out.
            return std::make_unique<ScriptedRpcServer>(
                socket, [](const std::string&, const nlohmann::json&) { return std::nullopt; });
    }
    return nullptr;
}

TEST(DaemonUnreachableTest, StatusLineSaysSoWithinTheDeadline) {
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        const auto socket = h.dir.path() / "daemon.sock";
        auto server = prepare(c.daemon, socket);
        // Replaced before make(), so that the state is built with the client for this socket
        // already in place.
        h.daemon = std::make_unique<app::DaemonClient>(socket, h.clock, h.log.logger);
        auto& state = h.make();
        // Both passes use the same state object. The second removes the file, which shows that the
        // result follows the file on each check and is not kept from the first pass.
        for (const bool installed : {true, false}) {
            SCOPED_TRACE(installed ? "installed" : "not installed");
            const auto executable = h.dir.path() / "FerrowDaemon";
            if (installed) {
                std::ofstream(executable) << "#!/bin/sh\n";
            } else {
                std::filesystem::remove(executable);
            }
            bool done = false;
            // Declared after done, so the scope is destroyed first, while the flag its completion
            // writes to still exists.
            app::TaskScope scope;
            scope.spawn(state.checkDaemonStatus(), [&](std::exception_ptr) { done = true; });
            // Each second of the deadline passes on the manual clock; the
            // check must be over once it has.
            for (int second = 0; second <= 31 && !done; ++second) {
                // Spinning returns early once the check is over. Seconds 0 to 31 make at most 32
                // passes, which is 32 s of manual time for about 0.64 s of real waiting.
                spinUntil([&] { return done; }, 20ms);
                h.clock.advance(1s);
            }
            // These 5 s are real time, for completions still queued when the manual clock has
            // stopped moving.
            ASSERT_TRUE(spinUntil([&] { return done; }, 5s)) << "the status check did not end";
            const ComponentStatus expected = installed ? ComponentStatus::installed : ComponentStatus::notInstalled;
            EXPECT_EQ(state.daemonStatus(), expected);
            EXPECT_EQ(app::displayName(state.daemonStatus()), installed ? "Standby" : "Not Installed");
            EXPECT_EQ(app::SettingsScreenModel::statusKey(state.daemonStatus()),
                      installed ? "installed" : "notInstalled");
        }
        EXPECT_FALSE(h.daemon->isConnected());
    }
}

TEST(DaemonUnreachableTest, TheSwitchFallsBackToTheHelperOnlyWhenNoConnectionCanBeMade) {
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        BlocklistWorld world;
        const auto socket = world.dir.path() / "daemon.sock";
        auto server = prepare(c.daemon, socket);
        app::DaemonClient client(socket, world.clock, world.log.logger);
        auto services = app::DaemonBlocklistManager::daemonServices(client);
        std::vector<bool> helperCalls;
        // Only the helper path is replaced. The other services stay those made over the client, so
        // the first attempt really goes to the socket.
        services.setFilteringWithAuth = [&](bool enabled, std::function<void(std::optional<app::AdminError>)> done) {
            helperCalls.push_back(enabled);
            done(std::nullopt);  // the administrator accepted
        };
        app::DaemonBlocklistManager manager(services, *world.config, world.supportDir(), *world.notifications,
                                            *world.localizer, nullptr, world.log.logger);
        manager.enableFiltering(std::nullopt, false);
        EXPECT_TRUE(manager.filteringEnabled());  // shown at once
        for (int second = 0; second <= 31 && manager.isFilteringOperationInFlight(); ++second) {
            spinUntil([&] { return !manager.isFilteringOperationInFlight(); }, 20ms);
            world.clock.advance(1s);
        }
        ASSERT_TRUE(spinUntil([&] { return !manager.isFilteringOperationInFlight(); }, 5s)) << "the switch hangs";
        if (c.daemon == Daemon::silent) {
            // The request went out: no answer is not the same as no daemon.
            EXPECT_TRUE(helperCalls.empty());
            // The value shown at once is taken back: true right after the call, false when the
            // deadline has ended it.
            EXPECT_FALSE(manager.filteringEnabled());
            int switches = 0;
            for (const auto& request : server->requests()) {
                // The comparison adds 0 or 1, and the default "" lets a request without a method
                // count as 0.
                switches += request.value("method", "") == "setFilteringEnabled:systemInitiated:pin:reply:";
            }
            EXPECT_EQ(switches, 1);
        } else {
            // Exactly one helper call, carrying the requested value. A second attempt would make
            // the vector longer and fail here.
            EXPECT_EQ(helperCalls, std::vector<bool>{true});
            EXPECT_TRUE(manager.filteringEnabled());
        }
    }
}

TEST(DaemonUnreachableTest, CategoriesFallBackToTheHelperOnlyWhenNoConnectionCanBeMade) {
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        BlocklistWorld world;
        const auto socket = world.dir.path() / "daemon.sock";
        auto server = prepare(c.daemon, socket);
        app::DaemonClient client(socket, world.clock, world.log.logger);
        std::vector<QStringList> helperCalls;
        app::CategoryApplyController::Services services;
        // The controller gets its daemon path and its helper path as two separate functions, so
        // the test can tell which one was taken.
        services.setEnabledCategories = [&](const QStringList& keys, app::CategoryApplyController::Ack done) {
            client.setEnabledCategories(keys, std::nullopt, std::nullopt, std::move(done));
        };
        services.updateCategoriesWithAuth = [&](const QStringList& keys,
                                                std::function<void(std::optional<app::AdminError>)> done) {
            helperCalls.push_back(keys);
            done(std::nullopt);
        };
        app::CategoryApplyController apply(services, nullptr, world.log.logger);
        std::optional<app::CategoryApplyController::Outcome> outcome;
        // The outcome is copied out of the callback's reference, and its presence is what ends the
        // wait below.
        apply.apply({"malwarePhishing"}, [&](const app::CategoryApplyController::Outcome& o) { outcome = o; });
        for (int second = 0; second <= 31 && !outcome; ++second) {
            spinUntil([&] { return outcome.has_value(); }, 20ms);
            world.clock.advance(1s);
        }
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, 5s)) << "the change hangs";
        EXPECT_FALSE(apply.isApplying());
        if (c.daemon == Daemon::silent) {
            EXPECT_TRUE(helperCalls.empty());
            EXPECT_FALSE(outcome->succeeded);
            // A failure has to carry a text, because no helper call follows that could still make
            // the change.
            EXPECT_FALSE(outcome->error.isEmpty());
        } else {
            // The helper receives the same keys as the daemon call, once and unchanged.
            EXPECT_EQ(helperCalls, std::vector<QStringList>{{"malwarePhishing"}});
            EXPECT_TRUE(outcome->succeeded);
        }
    }
}

}  // namespace
}  // namespace ferrow::test
