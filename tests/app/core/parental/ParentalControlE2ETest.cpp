/*
 * Runs the PIN forms and the lock manager against a started daemon over its socket, each test with
 * its own temporary folder and preferences. The fixture connects a client and loads the state
 * once; its helpers then build a form, submit it and spin the event loop until it is no longer
 * busy. The helpers that unlock, change or remove return the error text the form shows, empty on
 * success. The daemon is also asked for its lock directly, so that the manager's view can be
 * compared with it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/PinChangeModel.h"
#include "app/core/parental/PinRemovalModel.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/parental/UnlockPadModel.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"
#include "support/TestDaemon.h"

namespace ferrow::app {
namespace {

using test::spinUntil;

// The application's daemon client, lock manager and PIN forms against the
// real daemon in temporary folders.
struct ParentalControlE2ETest : ::testing::Test {
    // The daemon works inside this folder, the client uses the timers and the logger, and the
    // manager calls through the client. Destruction runs the other way round, so each goes before
    // what it depends on.
    test::TempDir dir;
    test::TestDaemon daemon{dir.path() / "daemon"};
    test::TempPreferences prefs;
    TimerScheduler timers;
    std::unique_ptr<DaemonClient> client;
    std::unique_ptr<DaemonParentalLockManager> manager;

    void SetUp() override {
        ASSERT_TRUE(daemon.start()) << daemon.output();
        client = std::make_unique<DaemonClient>(daemon.socketPath(), timers, prefs.log.logger);
        manager = std::make_unique<DaemonParentalLockManager>(ParentalDaemon::over(*client), *prefs.preferences,
                                                              prefs.log.logger);
        bool loaded = false;
        // The constructor has already begun a load of its own; this one supplies a callback to
        // wait for, so that no test starts in the middle of loading.
        manager->loadState([&] { loaded = true; });
        ASSERT_TRUE(spinUntil([&] { return loaded; }));
        ASSERT_FALSE(manager->isEnabled());
    }

    bool daemonLocked() {
        // Empty means no reply yet, which a plain bool could not tell from "unlocked". A failed
        // call is stored as false, so true means that the daemon itself said locked.
        std::optional<bool> locked;
        client->getParentalLockState([&](DaemonResult<bool> r) { locked = r.ok() && r.value(); });
        EXPECT_TRUE(spinUntil([&] { return locked.has_value(); }));
        return locked.value_or(false);
    }

    void setUp(const QString& pin) {
        PinSetupModel setup(ParentalDaemon::over(*client), *manager);
        setup.setPin(pin);
        setup.setConfirmPin(pin);
        setup.submit();
        // The form is local to this helper, so the wait has to finish before it goes out of scope.
        // A failed ASSERT leaves only the helper, not the calling test.
        ASSERT_TRUE(spinUntil([&] { return !setup.isLoading(); }));
        ASSERT_TRUE(setup.error().isEmpty()) << setup.error().toStdString();
    }

    QString unlock(const QString& pin) {
        UnlockPadModel pad(*manager, timers);
        // With motion on, success is reported only after a timed animation, when validation is
        // long over and this pad would be gone. Without it, the report comes with the unlock
        // itself.
        pad.setReduceMotion(true);
        bool done = false;
        QObject::connect(&pad, &UnlockPadModel::succeeded, [&] { done = true; });
        pad.setPin(pin);
        pad.submit();
        EXPECT_TRUE(spinUntil([&] { return !pad.isValidating(); }));
        return done ? QString() : pad.error();
    }

    QString changeWith(const QString& current, const QString& next) {
        PinChangeModel change(ParentalDaemon::over(*client), timers);
        change.setCurrentPin(current);
        change.setNewPin(next);
        change.setConfirmPin(next);
        change.submit();
        // A refused change stops loading at once, while a successful one stays loading through its
        // pause of one and a half seconds.
        EXPECT_TRUE(spinUntil([&] { return !change.isLoading(); }));
        return change.error();
    }

    QString removeWith(const QString& pin) {
        PinRemovalModel removal(ParentalDaemon::over(*client), *manager);
        removal.setPin(pin);
        removal.submit();
        EXPECT_TRUE(spinUntil([&] { return !removal.isDisabling(); }));
        return removal.error();
    }
};

TEST_F(ParentalControlE2ETest, SetUpUnlockDisableAndEnableAgain) {
    setUp(QStringLiteral("1234"));
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_TRUE(manager->isLocked());
    EXPECT_TRUE(daemonLocked());

    EXPECT_EQ(unlock(QStringLiteral("0000")), QStringLiteral("Incorrect PIN"));
    EXPECT_TRUE(manager->isLocked());
    EXPECT_TRUE(daemonLocked());

    EXPECT_EQ(unlock(QStringLiteral("1234")), QString());
    EXPECT_FALSE(manager->isLocked());
    EXPECT_FALSE(daemonLocked());

    EXPECT_EQ(removeWith(QStringLiteral("1234")), QString());
    EXPECT_FALSE(manager->isEnabled());
    setUp(QStringLiteral("5678"));
    EXPECT_TRUE(daemonLocked());
    // The form has already marked the manager as locked, so a fresh load shows that the daemon's
    // answer agrees.
    bool loaded = false;
    manager->loadState([&] { loaded = true; });
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    EXPECT_TRUE(manager->isLocked());
}

TEST_F(ParentalControlE2ETest, UnlockWithoutAPinCheckIsRefusedByTheDaemon) {
    setUp(QStringLiteral("1234"));
    std::optional<DaemonAck> result;
    // Goes straight to the client, past the manager, which would have had the PIN checked before
    // asking for the unlock.
    client->setParentalLockState(false, [&](DaemonAck r) { result = r; });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().errorDescription(), QStringLiteral("PIN is required for this operation"));
    EXPECT_TRUE(daemonLocked());
}

TEST_F(ParentalControlE2ETest, WrongPinsShowTheirCausesAndTheBackOff) {
    setUp(QStringLiteral("1234"));
    EXPECT_EQ(changeWith(QStringLiteral("9999"), QStringLiteral("5678")), QStringLiteral("Invalid current PIN"));

    // The refused change above was the first wrong PIN, so the count starts at 2 and these four
    // bring it to five. The sixth try below is turned away although its PIN is right.
    for (int attempt = 2; attempt <= 5; ++attempt) EXPECT_EQ(removeWith(QStringLiteral("0000")), QStringLiteral("Invalid PIN"));
    const QString backOff = removeWith(QStringLiteral("1234"));
    // Only the beginning is compared, since the waiting time follows it.
    EXPECT_TRUE(backOff.startsWith(QStringLiteral("Too many incorrect PIN attempts. Try again in "))) << backOff.toStdString();
    EXPECT_TRUE(manager->isEnabled());
}

// Parental control whose PIN was lost with its files: the forms show the
// daemon's refusal, which names the administrator's way out, where the user tried.
TEST_F(ParentalControlE2ETest, ALostPinShowsTheAdministratorsWayOutInTheForms) {
    setUp(QStringLiteral("1234"));
    // The backup is spoiled along with the configuration and the lock file, so there is no intact
    // copy to fall back on. The text written is JSON cut off before its value.
    for (const char* name : {"daemon-config.json", "daemon-config.json.bak", "parental-lock.json"}) {
        test::writeText(daemon.supportDir() / name, "{\"isParentalLocked\": ");
    }
    const QString wayOut = QStringLiteral(
        "Parental control is on, but its PIN could not be read. An administrator must reset parental control before a "
        "new PIN can be set.");
    // The daemon has not been restarted, so this refusal depends on it reading the files again
    // when the call arrives.
    EXPECT_EQ(removeWith(QStringLiteral("1234")), wayOut);

    EXPECT_EQ(changeWith(QStringLiteral("1234"), QStringLiteral("5678")), wayOut);

    PinSetupModel setup(ParentalDaemon::over(*client), *manager);
    setup.setPin(QStringLiteral("5678"));
    setup.setConfirmPin(QStringLiteral("5678"));
    setup.submit();
    ASSERT_TRUE(spinUntil([&] { return !setup.isLoading(); }));
    EXPECT_EQ(setup.error(), wayOut);
    // State that cannot be read must count as on and locked; damaging the files does not open the
    // lock.
    EXPECT_TRUE(daemonLocked());
    EXPECT_TRUE(manager->isEnabled());
}

TEST_F(ParentalControlE2ETest, AStoppedDaemonGivesTheConnectionText) {
    setUp(QStringLiteral("1234"));
    daemon.kill();
    const QString first = removeWith(QStringLiteral("1234"));
    // The call that finds the connection gone ends as a dropped reply; the next one cannot connect.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(removeWith(QStringLiteral("1234")), QStringLiteral("Failed to connect to Ferrow daemon"));
    EXPECT_TRUE(manager->isEnabled());
}

}  // namespace
}  // namespace ferrow::app
