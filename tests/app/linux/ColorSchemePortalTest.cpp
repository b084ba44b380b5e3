#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

#include "app/linux/ColorSchemePortal.h"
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

// The desktop portal's Settings interface served by python3-dbusmock on a
// private bus the test starts.
class ColorSchemePortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::TestSessionBus::available() || !test::TestDbusMock::available()) {
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        }
        bus = std::make_unique<test::TestSessionBus>(dir.path() / "bus");
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName));
        ASSERT_TRUE(connection->isConnected());
    }

    void TearDown() override {
        portal.reset();
        mock.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    void startPortal(const std::string& parameters) {
        mock = std::make_unique<test::TestDbusMock>(bus->address(),
                                                    std::string(FERROW_TEST_SUPPORT_DIR) + "/desktop_portal.py",
                                                    QString::fromLatin1(ColorSchemePortal::service),
                                                    dir.path() / "portal.out", parameters);
    }

    void startReader() {
        portal = std::make_unique<ColorSchemePortal>(*connection, log.logger);
        portal->start();
    }

    // The desktop switches its scheme: the portal announces it.
    void switchScheme(uint value) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(ColorSchemePortal::service), QString::fromLatin1(ColorSchemePortal::path),
            QString::fromLatin1(ColorSchemePortal::interface), QStringLiteral("SetColorScheme"));
        message.setArguments({value});
        const QDBusMessage reply = connection->call(message);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    const QString connectionName = QStringLiteral("color-scheme-test");
    test::TempDir dir;
    test::TestLogger log;
    std::unique_ptr<test::TestSessionBus> bus;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<test::TestDbusMock> mock;
    std::unique_ptr<ColorSchemePortal> portal;
};

TEST_F(ColorSchemePortalTest, ReadsTheSchemeAtStartThroughEitherMethod) {
    struct Case {
        const char* parameters;
        std::optional<ColorScheme> expected;
    };
    // ReadAll; Read alone (its value wrapped twice, and once); values the
    // portal does not define count as no preference.
    const Case cases[] = {
        {R"({"color-scheme": 1})", ColorScheme::preferDark},
        {R"({"color-scheme": 2})", ColorScheme::preferLight},
        {R"({"color-scheme": 0})", ColorScheme::noPreference},
        {R"({"color-scheme": 1, "read-all": false})", ColorScheme::preferDark},
        {R"({"color-scheme": 2, "read-all": false, "nested": false})", ColorScheme::preferLight},
        {R"({"color-scheme": 7})", ColorScheme::noPreference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        startPortal(c.parameters);
        startReader();
        QSignalSpy changes(portal.get(), &ColorSchemePortal::colorSchemeChanged);
        ASSERT_TRUE(spinUntil([&] { return portal->colorScheme().has_value(); })) << log.all();
        EXPECT_EQ(portal->colorScheme(), c.expected);
        EXPECT_EQ(changes.count(), 1);
        portal.reset();
        mock.reset();
    }
}

TEST_F(ColorSchemePortalTest, FollowsTheDesktopLive) {
    startPortal(R"({"color-scheme": 2})");
    startReader();
    ASSERT_TRUE(spinUntil([&] { return portal->colorScheme() == ColorScheme::preferLight; })) << log.all();
    QSignalSpy changes(portal.get(), &ColorSchemePortal::colorSchemeChanged);

    switchScheme(1);
    ASSERT_TRUE(spinUntil([&] { return portal->colorScheme() == ColorScheme::preferDark; })) << log.all();
    EXPECT_EQ(changes.count(), 1);
    // The same value again changes nothing.
    switchScheme(1);
    switchScheme(0);
    ASSERT_TRUE(spinUntil([&] { return portal->colorScheme() == ColorScheme::noPreference; }));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(log.contains("Desktop colour scheme changed: dark")) << log.all();
}

TEST_F(ColorSchemePortalTest, WithoutAPortalTheSchemeStaysUnknown) {
    startReader();
    ASSERT_TRUE(spinUntil([&] { return log.contains("No colour scheme from the desktop portal"); })) << log.all();
    EXPECT_FALSE(portal->colorScheme().has_value());
}

TEST(ColorSchemePortalValueTest, NumbersOnly) {
    EXPECT_EQ(ColorSchemePortal::fromPortalValue(QVariant(1u)), ColorScheme::preferDark);
    EXPECT_EQ(ColorSchemePortal::fromPortalValue(QVariant::fromValue(QDBusVariant(QVariant(2u)))),
              ColorScheme::preferLight);
    EXPECT_EQ(ColorSchemePortal::fromPortalValue(QVariant(-1)), ColorScheme::noPreference);
    EXPECT_FALSE(ColorSchemePortal::fromPortalValue(QVariant(QStringLiteral("dark"))).has_value());
    EXPECT_FALSE(ColorSchemePortal::fromPortalValue(QVariant()).has_value());
}

TEST(DarkAppearanceTest, StoredChoiceWinsOverTheDesktop) {
    EXPECT_TRUE(darkAppearance(std::nullopt, ColorScheme::preferDark));
    EXPECT_FALSE(darkAppearance(std::nullopt, ColorScheme::preferLight));
    EXPECT_FALSE(darkAppearance(std::nullopt, ColorScheme::noPreference));
    EXPECT_FALSE(darkAppearance(std::nullopt, std::nullopt));
    EXPECT_FALSE(darkAppearance(false, ColorScheme::preferDark));
    EXPECT_TRUE(darkAppearance(true, ColorScheme::preferLight));
}

}  // namespace
}  // namespace ferrow::app
