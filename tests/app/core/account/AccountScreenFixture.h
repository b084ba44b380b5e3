#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/account/AccountScreenModel.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "core/account/AccountHarness.h"

namespace ferrow::test {

// An account page over the real account service and the in-process
// backend, with a manual clock; the service starts signed out unless a
// test signs in.
struct AccountScreenFixture {
    AccountScreenFixture() {
        auto options = harness.options();
        options.restoreAtStart = false;
        harness.start(options);
        promotion = std::make_unique<app::PasskeySetupPromotionManager>(*harness.preferences, [] { return 1.0e9; });
        screen = std::make_unique<app::AccountScreenModel>(app::AccountScreenModel::Services{
            *harness.service, router, harness.scheduler, harness.localizer,
            harness.log.logger.withCategory("AccountScreen"), promotion.get(), nullptr, nullptr});
    }
    ~AccountScreenFixture() {
        screen.reset();
        promotion.reset();
    }

    // The page again, its parental pages over `lock`.
    void useParentalLock(app::DaemonParentalLockManager& lock) {
        screen = std::make_unique<app::AccountScreenModel>(app::AccountScreenModel::Services{
            *harness.service, router, harness.scheduler, harness.localizer,
            harness.log.logger.withCategory("AccountScreen"), promotion.get(), nullptr, nullptr, &lock});
    }

    app::AccountService& service() { return *harness.service; }
    void signOut() { harness.service->clearAuthData(true, true); }
    // A new account, signed in with its address not yet verified.
    void signIn(const QString& email = "user@example.com", const QString& password = "correct horse 1") {
        runTask(harness.service->registerAccount(email, password, app::AuthRegion::eu, false));
    }

    TestBackend backend;
    AccountHarness harness{backend};
    app::DeepLinkRouter router{harness.log.logger.withCategory("DeepLinkRouter")};
    std::unique_ptr<app::PasskeySetupPromotionManager> promotion;
    std::unique_ptr<app::AccountScreenModel> screen;
};

}  // namespace ferrow::test
