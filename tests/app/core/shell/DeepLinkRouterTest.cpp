/*
 * Checks how the router turns a link into a pending destination, from three sides: a table of
 * accepted and refused links, the log lines it writes, and the state it carries from one link to
 * the next. Tokens and codes must reach the destination but never the log.
 */
#include "app/core/shell/DeepLinkRouter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/TestLogger.h"

using ferrow::app::DeepLinkDestination;
using ferrow::app::DeepLinkRouter;
using Kind = DeepLinkDestination::Kind;

TEST(DeepLinkRouterTest, RoutesOfTheScheme) {
    // For a refused link the row expects no destination and no processing, which holds only
    // because each row gets a new router.
    struct Row {
        const char* url;
        bool handled;
        DeepLinkDestination destination;
        bool processing;
    };
    const DeepLinkDestination none = DeepLinkDestination::of(Kind::none);
    const DeepLinkDestination account = DeepLinkDestination::of(Kind::account);
    // A repeated token takes its last value, and percent escapes are decoded: `a%2Bb%20` gives
    // "a+b ". A missing token equals an empty one, whereas a missing code is `nullopt` and an
    // empty code is an empty string. Scheme and route are matched with regard to case, so `FERROW`
    // and `Account` are refused.
    const Row rows[] = {
        {"ferrow://account", true, account, true},
        {"ferrow:/account/", true, account, true},
        {"ferrow://account/anything?x=1", true, account, true},
        {"ferrow://reset-password?token=first-SECRET1&token=later-SECRET2", true,
         DeepLinkDestination::resetPassword("later-SECRET2"), true},
        {"ferrow://reset-password?token=a%2Bb%20SECRET3", true, DeepLinkDestination::resetPassword("a+b SECRET3"), true},
        {"ferrow://reset-password", true, DeepLinkDestination::resetPassword(""), true},
        {"ferrow://reset-password?token=", true, DeepLinkDestination::resetPassword(""), true},
        {"ferrow://verify-email", true, DeepLinkDestination::verifyEmail(std::nullopt), true},
        {"ferrow://verify-email?code=", true, DeepLinkDestination::verifyEmail(QString("")), true},
        {"ferrow://verify-email?code=SECRET4", true, DeepLinkDestination::verifyEmail(QString("SECRET4")), true},
        {"ferrow:verify-email?code=SECRET5", true, DeepLinkDestination::verifyEmail(QString("SECRET5")), true},
        {"FERROW://account", false, none, false},
        {"ferrow://Account", false, none, false},
        {"ferrow://nowhere?token=SECRET6", false, none, false},
        {"https://example.com/account?token=SECRET7", false, none, false},
        {"account", false, none, false},
        {"", false, none, false},
    };
    for (const Row& row : rows) {
        ferrow::test::TestLogger log;
        DeepLinkRouter router(log.logger);
        EXPECT_EQ(router.handleURL(row.url), row.handled) << row.url;
        EXPECT_TRUE(router.pendingDestination() == row.destination) << row.url;
        EXPECT_EQ(router.isProcessingDeepLink(), row.processing) << row.url;
        // Each secret in the table contains this marker, which has no escaped characters, so one
        // search finds it in raw or decoded form, for refused links as well.
        EXPECT_EQ(log.all().find("SECRET"), std::string::npos) << row.url << "\n" << log.all();
    }
}

TEST(DeepLinkRouterTest, LogsTheRouteAndParameterNamesOnly) {
    ferrow::test::TestLogger log;
    DeepLinkRouter router(log.logger);
    ASSERT_TRUE(router.handleURL("ferrow://reset-password?token=tok-123456&utm=x"));
    EXPECT_TRUE(log.contains("Deep link path: reset-password, params: [token, utm]")) << log.all();
    EXPECT_TRUE(log.contains("Set destination: resetPassword with token"));
    // The log must hold the parameter's name but not its value.
    EXPECT_EQ(log.all().find("tok-123456"), std::string::npos);
    ASSERT_TRUE(router.handleURL("ferrow://verify-email?code=987654"));
    EXPECT_TRUE(log.contains("Set destination: verifyEmail with code"));
    // The same log has collected both links by now.
    EXPECT_EQ(log.all().find("987654"), std::string::npos);
}

TEST(DeepLinkRouterTest, PendingDestinationLifecycle) {
    ferrow::test::TestLogger log;
    DeepLinkRouter router(log.logger);
    // Attached before the first link, so the counts below cover every change.
    QSignalSpy changes(&router, &DeepLinkRouter::pendingDestinationChanged);
    ASSERT_TRUE(router.handleURL("ferrow://reset-password?token=t"));
    // An unknown route keeps what was pending and ends processing.
    EXPECT_FALSE(router.handleURL("ferrow://unknown"));
    EXPECT_TRUE(router.pendingDestination() == DeepLinkDestination::resetPassword("t"));
    EXPECT_FALSE(router.isProcessingDeepLink());
    // A foreign scheme touches nothing.
    ASSERT_TRUE(router.handleURL("ferrow://account"));
    // The account link just above turned processing on again after the unknown route ended it, so
    // the next check shows that this link left it alone.
    EXPECT_FALSE(router.handleURL("mailto:someone@example.com"));
    EXPECT_TRUE(router.isProcessingDeepLink());
    ASSERT_TRUE(router.handleURL("ferrow://account"));  // same destination: no notification
    // One change for the password link and one for the first account link; the unknown route, the
    // foreign scheme and the repeat add none.
    EXPECT_EQ(changes.count(), 2);
    router.clearPendingDestination();
    EXPECT_TRUE(router.pendingDestination() == DeepLinkDestination::of(Kind::none));
    EXPECT_FALSE(router.isProcessingDeepLink());
    // Going from account to none is the third change.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(log.contains("Cleared pending destination"));
}
