/*
 * Drives NotificationManager over a private session bus with a mocked notification server and
 * checks what the server was asked to show. A request goes from the manager through RecordingSink
 * and DbusNotificationSink onto the bus, and the mock's call log is read back as Shown values.
 * Actions go the other way: the mock emits a signal, the sinks pass it up and the manager reports
 * a response. Sending is asynchronous, so tests send a marker notification last and wait until it
 * appears. Fixture tests have to call start() before they touch the manager; the last test builds
 * its own objects, because it needs a bus with no server.
 */
#include "app/core/notifications/NotificationManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/core/foundation/Localizer.h"
#include "app/core/lifecycle/FeedUpdateDelegate.h"
#include "app/linux/DbusNotificationSink.h"
#include "support/TempPreferences.h"
#include "support/TestDbusMock.h"
#include "support/TestSessionBus.h"

using ferrow::app::DbusNotificationSink;
using ferrow::app::DomainOverrideState;
using ferrow::app::Localizer;
using ferrow::app::NotificationCategory;
using ferrow::app::NotificationManager;
using ferrow::app::NotificationRequest;
using ferrow::app::NotificationSink;

namespace {

// Passes requests on to the D-Bus sink and keeps them for the test.
class RecordingSink : public NotificationSink {
public:
    // The target is kept by reference and must outlive this object. Its signal is connected to
    // this object's own, because the manager is given only this sink and would otherwise never
    // hear an action.
    explicit RecordingSink(NotificationSink& target) : target_(target) {
        connect(&target_, &NotificationSink::actionInvoked, this, &NotificationSink::actionInvoked);
    }
    void requestAuthorization(AuthorizationHandler handler) override { target_.requestAuthorization(handler); }
    void setCategories(const QList<NotificationCategory>& categories) override { target_.setCategories(categories); }
    // Keeps the request first and then forwards it, so tests can read fields that Shown does not
    // carry, such as the identifier. Markers pass through here as well and end up in the list
    // after the requests under test.
    void add(const NotificationRequest& request, Completion completion) override {
        requests.append(request);
        target_.add(request, completion);
    }
    QList<NotificationRequest> requests;

private:
    NotificationSink& target_;
};

// One Notify call as the server received it, reduced to the arguments the tests compare.
struct Shown {
    // Zero asks for a new notification; any other value is the server's number of the one to
    // replace.
    uint replaces = 0;
    QString title;
    QString body;
    // A flat list in which each action key is followed by its label, so two actions take four
    // entries.
    QStringList actions;
};

class NotificationManagerTest : public ::testing::Test {
protected:
    // Builds the whole chain, each object from the ones before it. It is not SetUp() because a
    // test may pass its own parameters to the mock server.
    void start(const std::string& parameters = {}) {
        if (!ferrow::test::TestSessionBus::available() || !ferrow::test::TestDbusMock::available()) {
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        }
        // The expected texts contain grouped numbers such as 1,234,567, so the locale must not
        // depend on the machine. TearDown() puts the C locale back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        bus = std::make_unique<ferrow::test::TestSessionBus>(prefs.dir.path() / "bus");
        mock = std::make_unique<ferrow::test::TestDbusMock>(bus->address(), "notification_daemon",
                                                            "org.freedesktop.Notifications",
                                                            prefs.dir.path() / "mock.out", parameters);
        // Qt keeps connections in a registry under their names, so TearDown() has to disconnect
        // this same name or the next test would be handed the old bus.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "notification-test"));
        dbusSink = std::make_unique<DbusNotificationSink>(*connection, prefs.log.logger);
        sink = std::make_unique<RecordingSink>(*dbusSink);
        localizer = std::make_unique<Localizer>(":/none", prefs.log.logger);
        manager = std::make_unique<NotificationManager>(*prefs.preferences, *sink, *localizer, prefs.log.logger);
        // Permission is answered asynchronously. qWaitFor runs the event loop until the log shows
        // the answer, so no test sends before it. A failure here only leaves start(), which is why
        // the callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitFor([&] { return prefs.log.contains("Notification authorization: granted"); }, 10000))
            << prefs.log.all();
    }

    // Takes the chain down from the user to the used: the manager holds the sink, and the
    // recording sink refers to the D-Bus one. The connection object goes before
    // disconnectFromBus(), since the bus link closes only when no object refers to it.
    void TearDown() override {
        manager.reset();
        sink.reset();
        dbusSink.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus("notification-test");
        QLocale::setDefault(QLocale::c());
    }

    // Calls the mock's control interface, which sits on the same object as the notification
    // service. The call blocks until the reply, and it shares the sink's connection.
    QDBusMessage mockCall(const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                          "/org/freedesktop/Notifications",
                                                          "org.freedesktop.DBus.Mock", method);
        call.setArguments(arguments);
        return connection->call(call);
    }

    // The notifications the server was asked to show, oldest first.
    QList<Shown> shown() {
        QList<Shown> list;
        QDBusMessage reply = mockCall("GetMethodCalls", {QStringLiteral("Notify")});
        // An error reply gives an empty list, which the waiting loops take as "not there yet" and
        // ask again.
        if (reply.type() != QDBusMessage::ReplyMessage) return list;
        const QDBusArgument calls = reply.arguments().at(0).value<QDBusArgument>();
        calls.beginArray();
        // Each entry is a structure of a timestamp and the argument list. The timestamp is unused
        // but has to be read, because the fields can only be taken in order.
        while (!calls.atEnd()) {
            calls.beginStructure();
            quint64 time = 0;
            QVariantList args;
            calls >> time >> args;
            calls.endStructure();
            Shown s;
            // The arguments follow the order of Notify: 0 application name, 1 replaced number, 2
            // icon, 3 title, 4 body, 5 actions. value() yields an invalid variant for a missing
            // index, which turns into 0 or an empty string.
            s.replaces = args.value(1).toUInt();
            s.title = args.value(3).toString();
            s.body = args.value(4).toString();
            // A nested array may arrive still packed as a QDBusArgument; qdbus_cast unpacks it
            // where toStringList() would give nothing.
            s.actions = qdbus_cast<QStringList>(args.value(5));
            list.append(s);
        }
        calls.endArray();
        return list;
    }

    // Sends a marker through the sink and waits for it: everything sent before it has arrived.
    QList<Shown> shownAfterMarker() {
        sink->add({"marker", "marker", "marker", {}}, nullptr);
        QList<Shown> list;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                list = shown();
                return !list.isEmpty() && list.last().title == "marker";
            },
            10000));
        if (!list.isEmpty()) list.removeLast();
        // Emptying the server's log makes the next call return only what is sent from here on.
        mockCall("ClearCalls", {});
        return list;
    }

    // Members are destroyed in reverse order, so the preferences stay last: the bus and the mock
    // keep their files in its directory, and the others use its logger.
    ferrow::test::TempPreferences prefs;
    std::unique_ptr<ferrow::test::TestSessionBus> bus;
    std::unique_ptr<ferrow::test::TestDbusMock> mock;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<DbusNotificationSink> dbusSink;
    std::unique_ptr<RecordingSink> sink;
    std::unique_ptr<Localizer> localizer;
    std::unique_ptr<NotificationManager> manager;
};

}  // namespace

TEST_F(NotificationManagerTest, SwitchesGateTheSenders) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(manager->serverAvailable());
    // One sending method and the switches it obeys besides the main one.
    struct Sender {
        const char* name;
        std::function<void(NotificationManager&)> send;
        bool manual;
        bool blocklist;
    };
    const Sender senders[] = {
        {"categories", [](NotificationManager& m) { m.sendCategoriesChangedNotification(5); }, true, false},
        {"failed", [](NotificationManager& m) { m.sendOperationFailedNotification("T", "M"); }, false, false},
        {"enabled", [](NotificationManager& m) { m.sendProtectionEnabledNotification(5); }, true, false},
        {"paused", [](NotificationManager& m) { m.sendProtectionPausedNotification(); }, true, false},
        {"blocklist", [](NotificationManager& m) { m.sendBlocklistUpdatedNotification(5, 1); }, false, true},
        {"override",
         [](NotificationManager& m) { m.sendDomainOverrideNotification("a.example", DomainOverrideState::userBlocklisted); },
         true, false},
    };
    struct Switches {
        bool all, manual, blocklist;
    };
    // After the row with everything on, each row turns off exactly one switch, so a wrong count
    // points at that switch.
    for (Switches sw : {Switches{true, true, true}, Switches{false, true, true}, Switches{true, false, true},
                        Switches{true, true, false}}) {
        manager->setNotificationsEnabled(sw.all);
        manager->setNotifyOnManualChanges(sw.manual);
        manager->setNotifyOnBlocklistUpdates(sw.blocklist);
        for (const Sender& sender : senders) {
            sender.send(*manager);
            // With manual off, "paused" gives true && (false || false), so 0 notifications, while
            // "failed" has neither flag and still gives 1. With the main switch off, all six give
            // 0.
            const bool expected = sw.all && (!sender.manual || sw.manual) && (!sender.blocklist || sw.blocklist);
            EXPECT_EQ(shownAfterMarker().size(), expected ? 1 : 0)
                << sender.name << " all=" << sw.all << " manual=" << sw.manual << " blocklist=" << sw.blocklist;
        }
    }
    // The override to the system allow list never notifies.
    manager->setNotificationsEnabled(true);
    // Both switches that could silence an override are on, so the empty result comes from the
    // override state alone.
    manager->setNotifyOnManualChanges(true);
    manager->sendDomainOverrideNotification("a.example", DomainOverrideState::systemWhitelisted);
    EXPECT_TRUE(shownAfterMarker().isEmpty());
    // Every assignment was written.
    EXPECT_EQ(prefs.preferences->boolValue("notifyOnBlocklistUpdates"), false);
}

TEST_F(NotificationManagerTest, EnglishTextsGroupedNumbersAndDistinctIdentifiers) {
    ASSERT_NO_FATAL_FAILURE(start());
    manager->sendCategoriesChangedNotification(1234567);
    // The same count again: both must arrive, under different identifiers.
    manager->sendCategoriesChangedNotification(1234567);
    manager->sendBlocklistUpdatedNotification(2000, 0);
    // The second argument is the number of new domains. With 0 the text has no bracket, with 1 it
    // ends in "(+1 new)".
    manager->sendBlocklistUpdatedNotification(2000, 1);
    manager->sendDomainOverrideNotification("ads.example", DomainOverrideState::automatic);
    const QList<Shown> list = shownAfterMarker();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].title, "Protection Updated");
    EXPECT_EQ(list[0].body, "Protecting you from 1,234,567 domains.");
    EXPECT_EQ(list[2].body, "Now protecting against 2,000 domains.");
    EXPECT_EQ(list[3].body, "Now protecting against 2,000 domains (+1 new).");
    EXPECT_EQ(list[4].body, "ads.example is using default rules.");
    // At least two and not exactly five, because the marker was recorded too.
    ASSERT_GE(sink->requests.size(), 2);
    const QString first = sink->requests[0].identifier;
    EXPECT_TRUE(first.startsWith("categories-changed-"));
    // The prefix has 19 characters and exactly 36 follow, 55 in all.
    EXPECT_EQ(first.size(), QString("categories-changed-").size() + 36);
    EXPECT_NE(first, sink->requests[1].identifier);
    EXPECT_TRUE(prefs.log.contains("Sent categories changed notification"));
}

TEST_F(NotificationManagerTest, BodiesAreEscapedWhenTheServerReadsMarkup) {
    ASSERT_NO_FATAL_FAILURE(start());
    manager->sendOperationFailedNotification("<b>Title", "<b>&x");
    manager->sendDomainOverrideNotification("<i>&y", DomainOverrideState::userAllowlisted);
    const QList<Shown> list = shownAfterMarker();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].title, "<b>Title");  // titles are never markup
    // The ampersand has to be replaced before the angle brackets; in the other order "&lt;" would
    // itself become "&amp;lt;".
    EXPECT_EQ(list[0].body, "&lt;b&gt;&amp;x");
    EXPECT_EQ(list[1].body, "&lt;i&gt;&amp;y is now allowed.");
}

TEST_F(NotificationManagerTest, PlainBodiesForServersWithoutMarkup) {
    // The capabilities given here lack "body-markup". Such a server shows the body as it is, so an
    // escaped one would appear to the user as "&lt;b&gt;".
    ASSERT_NO_FATAL_FAILURE(start(R"({"capabilities": "body actions"})"));
    manager->sendOperationFailedNotification("T", "<b>&x");
    const QList<Shown> list = shownAfterMarker();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].body, "<b>&x");
}

TEST_F(NotificationManagerTest, UpdateActionReachesTheHandlerOnce) {
    ASSERT_NO_FATAL_FAILURE(start());
    // A request only names its category; the buttons come from the categories registered here.
    manager->configureNotificationCategories();
    QSignalSpy responses(manager.get(), &NotificationManager::notificationResponse);
    bool delivered = false;
    // Sent straight to the sink so that the identifier is known. As the first on this server it
    // gets number 1, the plain one after it gets 2.
    sink->add({"update-1", "Update Available", "Ferrow 2.0 is ready.", NotificationManager::updateAvailableCategory},
              [&](const QString&) { delivered = true; });
    manager->sendProtectionPausedNotification();  // a plain one has no actions
    const QList<Shown> list = shownAfterMarker();
    // The server's number has come back to the sink before any action names it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered; }, 10000));
    ASSERT_EQ(list.size(), 2);
    // Keys and labels alternate. The "default" key, with an empty label, stands for a click on the
    // notification itself.
    EXPECT_EQ(list[0].actions, (QStringList{"INSTALL_UPDATE", "Install Update", "REMIND_LATER", "Remind Me Later",
                                            "default", ""}));
    EXPECT_TRUE(list[1].actions.isEmpty());

    // Makes the mock emit ActionInvoked with signature "us": the notification's number and the
    // action's key.
    auto emitAction = [&](uint id, const QString& action) {
        QDBusMessage reply = mockCall("EmitSignal", {QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                                     QVariantList{QVariant(id), QVariant(action)}});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    };
    emitAction(999, "INSTALL_UPDATE");  // not ours
    emitAction(2, "default");           // the plain notification offers nothing
    // The valid signal goes last. Had one of the two before it been accepted, the count or the
    // first response checked below would be wrong.
    emitAction(1, "INSTALL_UPDATE");    // the server numbers from 1
    ASSERT_TRUE(QTest::qWaitFor([&] { return responses.count() >= 1; }, 10000));
    emitAction(1, "INSTALL_UPDATE");
    shownAfterMarker();  // the server's replies come after the repeated signal
    // Signals reach the objects as queued events, so the queue is emptied before counting; a
    // second response would otherwise go unnoticed.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(responses.count(), 1);
    // The response carries the request's own identifier, not the server's number.
    EXPECT_EQ(responses[0][0].toString(), "update-1");
    EXPECT_EQ(responses[0][1].toString(), "UPDATE_AVAILABLE");
    EXPECT_EQ(responses[0][2].toString(), "INSTALL_UPDATE");
}

// The update reminder, from the updater's delegate: a repeat for the same
// build replaces the one shown, another build gets its own.
TEST_F(NotificationManagerTest, UpdateReminderIsShownOncePerBuild) {
    ASSERT_NO_FATAL_FAILURE(start());
    manager->configureNotificationCategories();
    // The delegate only calls back with version and build; the lambda connects it to the manager
    // as the sender.
    ferrow::app::FeedUpdateDelegate delegate(
        [&](const QString& version, qint64 build) { manager->sendUpdateAvailableNotification(version, build); },
        prefs.log.logger);
    ferrow::shared::UpdateFeed::Item item{"1.5.0", 42, "https://127.0.0.1/a.deb", 10, std::string(64, 'a')};
    mockCall("ClearCalls", {});
    std::vector<Shown> calls;
    // Collects the calls of one round into calls. An assertion that fails in here leaves only the
    // lambda, and the size check after the three rounds then stops the test.
    auto record = [&] {
        // The server's answer (its number for the notification) has come back.
        const size_t posted = calls.size() + 1;
        // The second round has one call recorded and so waits for two log lines. Without the wait
        // a repeat could be sent before the number it must replace is known.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                size_t count = 0;
                for (const auto& line : prefs.log.sink->messages()) count += line == "[GENTLE] Posted update notification";
                return count == posted;
            },
            10000));
        sink->add({"marker", "marker", "marker", {}}, nullptr);
        QList<Shown> list;
        ASSERT_TRUE(QTest::qWaitFor([&] { list = shown(); return !list.isEmpty() && list.last().title == "marker"; }, 10000));
        list.removeLast();
        for (const auto& s : list) calls.push_back(s);
        mockCall("ClearCalls", {});
    };
    delegate.willShowUpdate(false, item, false);
    record();
    delegate.willShowUpdate(false, item, false);
    record();
    auto next = item;
    next.build = 43;
    next.version = "1.5.1";
    delegate.willShowUpdate(false, next, false);
    record();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].title, "Ferrow Update Available");
    EXPECT_EQ(calls[0].body, "Version 1.5.0 is ready to install.");
    EXPECT_TRUE(calls[0].actions.contains("INSTALL_UPDATE"));
    EXPECT_EQ(calls[0].replaces, 0u);
    EXPECT_NE(calls[1].replaces, 0u);  // the first one's number
    // Another build must not replace the reminder for build 42, so it asks for a new notification.
    EXPECT_EQ(calls[2].replaces, 0u);
    EXPECT_EQ(calls[2].body, "Version 1.5.1 is ready to install.");
    // The identifier ends in the build number, so a repeat for one build has the same identifier.
    EXPECT_EQ(sink->requests[0].identifier, "appupdate-update-42");
    EXPECT_TRUE(prefs.log.contains("[GENTLE] Posted update notification"));
}

// Works without the fixture, whose start() waits for a permission that is never granted here.
TEST(NotificationSinkTest, NoServerMeansNotAuthorised) {
    if (!ferrow::test::TestSessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    ferrow::test::TempPreferences prefs;
    ferrow::test::TestSessionBus bus(prefs.dir.path() / "bus");
    {
        // The inner block destroys everything that uses the connection before it is disconnected
        // by name.
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "empty-bus");
        DbusNotificationSink sink(connection, prefs.log.logger);
        Localizer localizer(":/none", prefs.log.logger);
        NotificationManager manager(*prefs.preferences, sink, localizer, prefs.log.logger);
        QSignalSpy serverChanged(&manager, &NotificationManager::serverAvailableChanged);
        EXPECT_TRUE(manager.serverAvailable());  // not asked yet
        // Many desktops run no notification server: a warning, not an error.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return prefs.log.sink->contains(ferrow::platform::LogLevel::warning,
                                                "Notifications are not shown: the desktop has no notification server");
            },
            10000))
            << prefs.log.all();
        // The settings page says so beside its switches.
        EXPECT_FALSE(manager.serverAvailable());
        // One change from true to false. The failed send that follows must leave both the value
        // and this count as they are.
        EXPECT_EQ(serverChanged.count(), 1);
        manager.sendProtectionPausedNotification();
        EXPECT_TRUE(QTest::qWaitFor([&] { return prefs.log.contains("Notification not shown"); }, 10000));
        EXPECT_FALSE(manager.serverAvailable());
        EXPECT_EQ(serverChanged.count(), 1);
        for (const auto& record : prefs.log.sink->records()) {
            EXPECT_NE(record.level, ferrow::platform::LogLevel::error) << record.message;
        }
    }
    QDBusConnection::disconnectFromBus("empty-bus");
}
