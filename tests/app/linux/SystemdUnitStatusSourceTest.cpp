// The content filter unit's ActiveState followed over D-Bus, against
// python3-dbusmock's systemd template on a private bus, and the transparent
// proxy's status following it.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/system/AppProxyManager.h"
#include "app/linux/SystemdUnitStatusRegistration.h"
#include "app/linux/SystemdUnitStatusSource.h"
#include "support/ControlFakes.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TestDbusMock.h"
#include "support/TestLogger.h"
#include "support/TestSessionBus.h"

namespace ferrow::app {
namespace {

using test::spinFor;
using test::spinUntil;
using namespace std::chrono_literals;

// Both the destination of the fixture's method calls and the name handed to the mock, so the two
// have to stay the same string.
const QString systemd = QStringLiteral("org.freedesktop.systemd1");
const QString unitName = QString::fromLatin1(SystemdUnitStatusSource::contentFilterUnit);

// Gives each test its own bus, mock and source. The source and the test's own calls share one
// connection: a test changes the unit through call() and then spins the event loop until the
// observer has heard of it.
class SystemdUnitStatusSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp with the pointers below still null, and TearDown runs all the
        // same, so it may only do what null pointers allow.
        if (!test::TestSessionBus::available() || !test::TestDbusMock::available()) {
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        }
        // The bus has to be up first, as the connection and the mock are both built from its
        // address.
        bus = std::make_unique<test::TestSessionBus>(dir.path() / "bus");
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName));
        ASSERT_TRUE(connection->isConnected());
        mock = std::make_unique<test::TestDbusMock>(bus->address(), "systemd", systemd, dir.path() / "mock.out");
        source = std::make_unique<SystemdUnitStatusSource>(*connection, unitName, log.logger);
    }

    // Users go before what they use: the source, then the mock, then the connection. Qt keeps a
    // named connection in a table of its own, so destroying the object is not enough. Without
    // disconnectFromBus the next test's connectToBus would get the old connection, to a bus that
    // is gone.
    void TearDown() override {
        source.reset();
        mock.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // Blocks until the reply, so a change is made in the mock before the next line runs; the
    // observer hears of it only when the event loop spins. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(systemd, path, interface, method);
        message.setArguments(arguments);
        QDBusMessage reply = connection->call(message);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method.toStdString() << ": "
                                                            << reply.errorMessage().toStdString();
        return reply;
    }
    // The mock knows no such unit until this is called; a test that leaves it out gets the failed
    // lookup.
    void addUnit() {
        call(QStringLiteral("/org/freedesktop/systemd1"), QStringLiteral("org.freedesktop.DBus.Mock"),
             QStringLiteral("AddMockUnit"), {unitName});
    }
    // systemctl start / stop as the service manager runs them.
    void startUnit() {
        call(QStringLiteral("/org/freedesktop/systemd1"), QStringLiteral("org.freedesktop.systemd1.Manager"),
             QStringLiteral("StartUnit"), {unitName, QStringLiteral("replace")});
    }
    void stopUnit() {
        call(QStringLiteral("/org/freedesktop/systemd1"), QStringLiteral("org.freedesktop.systemd1.Manager"),
             QStringLiteral("StopUnit"), {unitName, QStringLiteral("replace")});
    }
    // Sets the property directly and has the mock announce the change, which reaches states that a
    // plain start or stop does not leave the unit in, such as "reloading" or "failed".
    void setActiveState(const QString& path, const char* state) {
        call(path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("UpdateProperties"),
             {QStringLiteral("org.freedesktop.systemd1.Unit"),
              QVariantMap{{QStringLiteral("ActiveState"), QString::fromLatin1(state)}}});
    }

    const QString connectionName = QStringLiteral("systemd-unit-status-test");
    // Declared before the bus and the mock, so the folder holding their files is destroyed after
    // them.
    test::TempDir dir;
    test::TestLogger log;
    std::unique_ptr<test::TestSessionBus> bus;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<test::TestDbusMock> mock;
    std::unique_ptr<SystemdUnitStatusSource> source;
};

TEST_F(SystemdUnitStatusSourceTest, ReportsEveryActiveStateChangeUntilTheRegistrationEnds) {
    addUnit();
    std::vector<VpnConnectionStatus> seen;
    std::unique_ptr<QObject> registration = source->observe([&](VpnConnectionStatus status) { seen.push_back(status); });
    auto* unit = qobject_cast<SystemdUnitStatusRegistration*>(registration.get());
    ASSERT_NE(unit, nullptr);
    // The path stays empty until the registration has found its unit, which happens while the
    // event loop runs.
    ASSERT_TRUE(spinUntil([&] { return !unit->unitPath().isEmpty(); }));
    const QString path = unit->unitPath();
    // The state the unit is in when it is found comes first.
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen.front(), VpnConnectionStatus::disconnected);

    struct Step {
        const char* activeState;
        VpnConnectionStatus status;
    };
    // Each state differs from the one before it, beginning from the inactive unit, so every step
    // must add exactly one report.
    const std::vector<Step> steps = {{"activating", VpnConnectionStatus::connecting},
                                     {"active", VpnConnectionStatus::connected},
                                     {"reloading", VpnConnectionStatus::reasserting},
                                     {"deactivating", VpnConnectionStatus::disconnecting},
                                     {"inactive", VpnConnectionStatus::disconnected},
                                     {"failed", VpnConnectionStatus::invalid}};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].activeState);
        setActiveState(path, steps[i].activeState);
        // One report came before the loop and each step adds one: step 0 waits for 2 reports, step
        // 5 for 7.
        ASSERT_TRUE(spinUntil([&] { return seen.size() == i + 2; }));
        EXPECT_EQ(seen.back(), steps[i].status);
    }
    // The service manager's own start; the same state again is no change.
    startUnit();
    // The loop ended at "failed" with 7 reports, so the start is a real change and brings the
    // eighth, 6 + 2.
    ASSERT_TRUE(spinUntil([&] { return seen.size() == steps.size() + 2; }));
    EXPECT_EQ(seen.back(), VpnConnectionStatus::connected);
    setActiveState(path, "active");
    // A report that must not come cannot be waited for, so the loop runs for a fixed time instead.
    spinFor(200ms);
    EXPECT_EQ(seen.size(), steps.size() + 2);

    // Destroying the registration is what ends the observation; the stop after it would otherwise
    // be a ninth report.
    registration.reset();
    stopUnit();
    spinFor(200ms);
    EXPECT_EQ(seen.size(), steps.size() + 2);
}

// A unit found while it runs reports that at once, before any change.
TEST_F(SystemdUnitStatusSourceTest, AUnitFoundRunningReportsItAtOnce) {
    addUnit();
    // Started before anything observes it, so the one report expected comes from reading the
    // state, not from a change.
    startUnit();
    std::vector<VpnConnectionStatus> seen;
    std::unique_ptr<QObject> registration = source->observe([&](VpnConnectionStatus status) { seen.push_back(status); });
    ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<VpnConnectionStatus>{VpnConnectionStatus::connected});
}

// A unit the manager has no file for (systemd loads any name as
// "not-found", "inactive") is not taken for a stopped one; once it runs, it counts.
TEST_F(SystemdUnitStatusSourceTest, AUnitWithoutAFileReportsNothingUntilItChanges) {
    addUnit();
    // Written out because LoadState must be set before observe, when no registration exists yet to
    // ask for the path.
    const QString path = QStringLiteral("/org/freedesktop/systemd1/unit/quenmark_Tolvane2_contentfilter_service");
    call(path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("UpdateProperties"),
         {QStringLiteral("org.freedesktop.systemd1.Unit"),
          QVariantMap{{QStringLiteral("LoadState"), QStringLiteral("not-found")}}});
    std::vector<VpnConnectionStatus> seen;
    std::unique_ptr<QObject> registration = source->observe([&](VpnConnectionStatus status) { seen.push_back(status); });
    auto* unit = qobject_cast<SystemdUnitStatusRegistration*>(registration.get());
    // Once the path is known the lookup has succeeded, so the silence checked next is not just a
    // lookup still under way.
    ASSERT_TRUE(spinUntil([&] { return !unit->unitPath().isEmpty(); }));
    spinFor(200ms);
    EXPECT_TRUE(seen.empty());
    // LoadState is still "not-found" here; the change of ActiveState alone is enough for a report.
    setActiveState(path, "active");
    ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<VpnConnectionStatus>{VpnConnectionStatus::connected});
}

TEST_F(SystemdUnitStatusSourceTest, AUnitTheManagerDoesNotKnowIsLoggedAndReportsNothing) {
    std::vector<VpnConnectionStatus> seen;
    std::unique_ptr<QObject> registration = source->observe([&](VpnConnectionStatus status) { seen.push_back(status); });
    // No unit was added, so the lookup fails. Waiting for the log line makes sure it has ended
    // before the empty list is checked.
    ASSERT_TRUE(spinUntil([&] { return log.contains("Cannot follow the unit " + unitName.toStdString()); }));
    EXPECT_TRUE(seen.empty());
}

// The manager's status follows the unit between loads: Settings and the
// developer screen read isConnected; each configuration taken up gets a new
// registration and drops the old one, so every change is logged once.
TEST_F(SystemdUnitStatusSourceTest, TransparentProxyStatusFollowsTheUnit) {
    addUnit();
    ManualClock clock;
    test::FakeNetworkConfigurationStore store(clock);
    auto record = shared::NetworkConfigurationRecord::transparentProxyDefault();
    record.enabled = true;
    store.put(record);
    // The manager gets a bare pointer to the fixture's source; being local to the test, it is gone
    // before TearDown destroys the source.
    AppProxyManager manager(store, clock, log.logger, nullptr, source.get());
    clock.advance(0ms);
    ASSERT_TRUE(manager.isConfigured());
    ASSERT_TRUE(manager.hasStatusObserver());
    EXPECT_EQ(manager.connectionStatus(), VpnConnectionStatus::disconnected);

    // Counts over the whole log so far. The name must follow the colon directly, so "connected"
    // does not also count the "disconnected" lines.
    auto changes = [&](const char* name) {
        int count = 0;
        for (const auto& line : log.sink->messages()) {
            if (line.find(std::string("Connection status changed: ") + name) != std::string::npos) ++count;
        }
        return count;
    };
    // Started until the registration, which finds its unit on its own, sees it.
    ASSERT_TRUE(spinUntil([&] {
        // Repeating the start is harmless: a unit already active does not change again.
        if (!manager.isConnected()) startUnit();
        return manager.isConnected();
    }));
    EXPECT_EQ(manager.connectionStatus(), VpnConnectionStatus::connected);
    EXPECT_GE(changes("connected"), 1);

    // A reload takes the configuration up again: one registration, one line per change.
    store.connectionStatus = VpnConnectionStatus::connected;
    manager.loadConfiguration([] {});
    clock.advance(0ms);
    ASSERT_TRUE(spinUntil([&] {
        if (manager.isConnected()) stopUnit();
        return !manager.isConnected();
    }));
    EXPECT_EQ(manager.connectionStatus(), VpnConnectionStatus::disconnected);
    spinFor(200ms);
    // The spin before this gives a leftover registration time to log a second line. The count
    // covers the whole test, so the disconnected state at the beginning must not have been logged
    // as a change either.
    EXPECT_EQ(changes("disconnected"), 1) << log.all();
}

}  // namespace
}  // namespace ferrow::app
