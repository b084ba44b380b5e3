/*
 * Checks how the controller turns a session state into an access flag, an offline flag and a
 * status text, and when it tells its observers. A fake source holds the starting state and
 * publishes later ones, and the controller is read right after each, with no event loop in
 * between. The table test builds a new logger, source and controller for each row, while the
 * signal test keeps one controller and counts with spies.
 */
#include "app/core/account/AccessController.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/FakeSessionSource.h"
#include "support/TestLogger.h"

using ferrow::app::AccessController;
using ferrow::app::SessionState;
using Kind = SessionState::Kind;

TEST(AccessControllerTest, StatesAndTheirTexts) {
    struct Row {
        SessionState state;
        bool access;
        bool offline;
        QString text;
    };
    // Offline keeps the address in the text but grants no access, and an expired session reads
    // just like none.
    const Row rows[] = {
        {SessionState::active("a@example.com"), true, false, "Signed in as a@example.com"},
        {SessionState::offline("a@example.com"), false, true, "Offline (a@example.com)"},
        {SessionState::of(Kind::unknown), false, false, "Degraded: Restoring session"},
        {SessionState::of(Kind::expired), false, false, "Filtering active"},
        {SessionState::of(Kind::none), false, false, "Filtering active"},
    };
    for (const Row& row : rows) {
        ferrow::test::TestLogger log;
        ferrow::test::FakeSessionSource source(row.state);
        AccessController controller(source, log.logger);
        EXPECT_EQ(controller.hasAccountAccess(), row.access) << row.text.toStdString();
        EXPECT_EQ(controller.isOffline(), row.offline) << row.text.toStdString();
        EXPECT_EQ(controller.statusText(), row.text);
        // The log names the account by a masked address only.
        EXPECT_FALSE(log.contains("a@example.com")) << log.all();
        if (row.access || row.offline) {
            EXPECT_TRUE(log.contains("a***@example.com")) << log.all();
        }
    }
    // A status built with no session state behind it has a text of its own.
    EXPECT_EQ(AccessController::DisplayStatus{}.description(), "Loading...");
}

TEST(AccessControllerTest, NotifiesOnlyOnChange) {
    ferrow::test::TestLogger log;
    ferrow::test::FakeSessionSource source(SessionState::active("a@example.com"));
    AccessController controller(source, log.logger);
    QSignalSpy status(&controller, &AccessController::displayStatusChanged);
    QSignalSpy access(&controller, &AccessController::hasAccountAccessChanged);
    QSignalSpy restoring(&controller, &AccessController::isRestoringSessionChanged);

    source.publish(SessionState::active("a@example.com"));
    EXPECT_EQ(status.count(), 0);
    // Another address alters the text but not the access flag, so only the status signal fires.
    source.publish(SessionState::active("b@example.com"));
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(access.count(), 0);

    // Loading is reported apart from the state: the restoring flag flips while the text and the
    // access stay.
    source.publishLoading(true);
    EXPECT_TRUE(controller.isRestoringSession());
    EXPECT_EQ(restoring.count(), 1);
    EXPECT_EQ(status.count(), 1);
    EXPECT_TRUE(controller.hasAccountAccess());

    source.publish(SessionState::of(Kind::none));  // sign-out
    EXPECT_FALSE(controller.hasAccountAccess());
    EXPECT_EQ(controller.statusText(), "Filtering active");
    EXPECT_EQ(access.count(), 1);
}
