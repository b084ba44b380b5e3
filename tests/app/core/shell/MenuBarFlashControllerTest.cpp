#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "app/core/foundation/ManualClock.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "app/core/shell/MenuBarFlashController.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::AppNotificationCenter;
using ferrow::app::ManualClock;
using ferrow::app::MenuBarFlashController;
using ferrow::shared::DarwinNotificationCenter;
using ferrow::test::spinUntil;
using namespace std::chrono_literals;

namespace {

const QString blocked = QString::fromLatin1(MenuBarFlashController::notificationName);

// The controller on the manual clock, fed by the DNS proxy's posts through
// a real notification directory; each flag change is recorded with its time.
struct FlashWorld {
    ferrow::test::TempDir runDir;
    ferrow::test::TestLogger log;
    DarwinNotificationCenter darwin{runDir.path(), log.logger};
    AppNotificationCenter center{&darwin};
    ManualClock clock;
    bool background = false;
    bool proxyActive = true;
    bool filtering = true;
    std::unique_ptr<MenuBarFlashController> controller;
    std::vector<std::pair<std::chrono::milliseconds, bool>> changes;
    ManualClock::TimePoint start = clock.now();
    int delivered = 0;

    FlashWorld() {
        MenuBarFlashController::Inputs inputs{clock, &center, [this] { return background; },
                                              [this] { return proxyActive; }, [this] { return filtering; }};
        controller = std::make_unique<MenuBarFlashController>(inputs, log.logger);
        QObject::connect(&center, &AppNotificationCenter::delivered, [this](const QString& name) {
            if (name == blocked) ++delivered;
        });
        QObject::connect(controller.get(), &MenuBarFlashController::isFlashingChanged, [this](bool value) {
            changes.emplace_back(elapsed(), value);
        });
    }

    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
    }

    // One post by the proxy, waited for until the main thread has handled it.
    void post() {
        const int before = delivered;
        std::ofstream(runDir.path() / "notify" / blocked.toStdString()).close();
        ASSERT_TRUE(spinUntil([&] { return delivered > before; }));
    }
};

}  // namespace

TEST(MenuBarFlashControllerTest, BurstOfTenGivesOneFlashHalfASecondAfterTheLastForThreeTenths) {
    FlashWorld w;
    EXPECT_TRUE(w.log.contains("Block notification listener started"));
    for (int i = 0; i < 10; ++i) {
        w.post();
        if (i < 9) w.clock.advance(100ms);
    }
    EXPECT_EQ(w.controller->pendingBlockCount(), 10);
    w.clock.advance(499ms);
    EXPECT_TRUE(w.changes.empty());
    w.clock.advance(1ms);
    ASSERT_EQ(w.changes.size(), 1u);
    EXPECT_EQ(w.changes[0], std::make_pair(1400ms, true));
    EXPECT_TRUE(w.log.contains("Flash triggered (blocks: 10)"));
    EXPECT_EQ(w.controller->pendingBlockCount(), 0);
    w.clock.advance(299ms);
    EXPECT_TRUE(w.controller->isFlashing());
    w.clock.advance(1ms);
    EXPECT_FALSE(w.controller->isFlashing());
    EXPECT_EQ(w.changes.back(), std::make_pair(1700ms, false));
}

TEST(MenuBarFlashControllerTest, BurstEndingInsideTheCooldownFlashesOneSecondAfterThePreviousStart) {
    FlashWorld w;
    w.controller->handleBlockNotification();
    w.clock.advance(500ms);  // first flash at 0.5 s
    ASSERT_EQ(w.changes.size(), 1u);
    // A burst of three whose quiet time ends 0.6 s after that start.
    w.clock.advance(50ms);
    for (int i = 0; i < 3; ++i) {
        w.controller->handleBlockNotification();
        if (i < 2) w.clock.advance(25ms);
    }
    w.clock.advance(500ms);  // quiet time over at 1.1 s: 0.6 s after the flash
    EXPECT_EQ(w.elapsed(), 1100ms);
    EXPECT_EQ(w.changes.size(), 2u);  // the first flash's end only
    w.clock.advance(399ms);
    EXPECT_EQ(w.changes.size(), 2u);
    w.clock.advance(1ms);
    ASSERT_EQ(w.changes.size(), 3u);
    EXPECT_EQ(w.changes[2], std::make_pair(1500ms, true));
    EXPECT_TRUE(w.log.contains("Flash triggered (blocks: 3)"));
}

TEST(MenuBarFlashControllerTest, AttemptsInsideTheCooldownGiveOneRetryAndAnEmptyRetryDoesNothing) {
    FlashWorld w;
    w.controller->handleBlockNotification();
    w.clock.advance(500ms);  // flash at 0.5 s, over at 0.8 s
    w.controller->handleBlockNotification();  // 0.5 s: pending 1
    w.clock.advance(500ms);                   // attempt at 1.0 s: inside the cooldown, retry at 1.5 s
    w.controller->handleBlockNotification();  // 1.0 s: pending 2
    w.clock.advance(450ms);                   // 1.45 s: nothing yet
    ASSERT_EQ(w.changes.size(), 2u);
    w.clock.advance(50ms);  // the retry at 1.5 s flashes both
    ASSERT_EQ(w.changes.size(), 3u);
    EXPECT_EQ(w.changes[2], std::make_pair(1500ms, true));
    EXPECT_TRUE(w.log.contains("Flash triggered (blocks: 2)"));
    // The attempt of the last block at 1.5 s found the flag up; no further
    // flash follows, and no timer is left behind.
    w.clock.advance(5s);
    EXPECT_EQ(w.changes.size(), 4u);
    EXPECT_EQ(w.clock.pendingCount(), 0u);
    EXPECT_EQ(w.controller->pendingBlockCount(), 0);
}

TEST(MenuBarFlashControllerTest, GatedNotificationsAreNotCounted) {
    struct Case {
        const char* name;
        bool background, proxyActive, filtering;
    };
    for (const Case& c : {Case{"background tier", true, true, true}, Case{"proxy not active", false, false, true},
                          Case{"filtering off", false, true, false}}) {
        SCOPED_TRACE(c.name);
        FlashWorld w;
        w.background = c.background;
        w.proxyActive = c.proxyActive;
        w.filtering = c.filtering;
        w.post();
        EXPECT_EQ(w.controller->pendingBlockCount(), 0);
        w.clock.advance(2s);
        EXPECT_TRUE(w.changes.empty());
    }
}

TEST(MenuBarFlashControllerTest, NotificationsDuringAFlashStayPendingForTheNextOne) {
    FlashWorld w;
    w.controller->handleBlockNotification();
    w.clock.advance(500ms);
    ASSERT_TRUE(w.controller->isFlashing());
    w.controller->handleBlockNotification();
    w.controller->handleBlockNotification();
    EXPECT_EQ(w.controller->pendingBlockCount(), 2);
    w.clock.advance(3s);
    ASSERT_EQ(w.changes.size(), 4u);
    EXPECT_EQ(w.changes[2], std::make_pair(1500ms, true));
    EXPECT_TRUE(w.log.contains("Flash triggered (blocks: 2)"));
}
