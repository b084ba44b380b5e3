/*
 * Checks how a passkey coordinator handles overlapping assertions, the list of allowed credentials
 * and a provider that fails at once. A fake authenticator records each assertion request with its
 * completion, and a test answers when it chooses by calling that completion. The record is shared
 * between the fake's list and the ceremony handle given to the coordinator, so a cancellation made
 * through the handle is visible to the test. Registration takes the other path and fails inside
 * the start call itself.
 */
#include "app/core/devices/PasskeyCoordinator.h"

#include <gtest/gtest.h>

#include "app/core/devices/PasskeyBase64Url.h"
#include "app/core/devices/PasskeyError.h"
#include "core/foundation/AsyncTestSupport.h"
#include "support/TestLogger.h"

using ferrow::app::PasskeyAssertionCredential;
using ferrow::app::PasskeyAssertionRequest;
using ferrow::app::PasskeyAuthenticator;
using ferrow::app::PasskeyCoordinator;
using ferrow::app::PasskeyError;
using ferrow::app::PasskeyLoginBeginResponse;
using ferrow::app::PasskeyRegistrationCredential;
using ferrow::app::PasskeyRegistrationRequest;
using ferrow::test::spinUntil;

namespace {

// A provider that keeps every ceremony's completion and reports whenever
// the test says, even after it was cancelled (a late platform callback).
class LateAuthenticator : public PasskeyAuthenticator {
public:
    // One assertion as the test sees it. Cancelling only sets the flag and leaves the completion
    // callable, which is what lets a test report after the cancellation.
    struct Started {
        PasskeyAssertionRequest request;
        Completion<PasskeyAssertionCredential> done;
        bool cancelled = false;
    };

    // The completion runs before this returns, so the coordinator gets its result while it does
    // not yet hold the ceremony handle.
    std::unique_ptr<Ceremony> startRegistration(const PasskeyRegistrationRequest&,
                                                Completion<PasskeyRegistrationCredential> done) override {
        done(std::make_exception_ptr(PasskeyError::noCredential()));  // at once, before any dialog
        // With a null record, cancel() on this handle does nothing.
        return std::make_unique<Handle>(nullptr);
    }
    std::unique_ptr<Ceremony> startAssertion(const PasskeyAssertionRequest& request,
                                             Completion<PasskeyAssertionCredential> done) override {
        // The record lives on the heap because the list may reallocate as it grows, while handles
        // still refer to earlier entries.
        started.push_back(std::make_shared<Started>(Started{request, std::move(done)}));
        return std::make_unique<Handle>(started.back());
    }

    std::vector<std::shared_ptr<Started>> started;

private:
    class Handle : public Ceremony {
    public:
        explicit Handle(std::shared_ptr<Started> started) : started_(std::move(started)) {}
        void cancel() override {
            if (started_) started_->cancelled = true;
        }

    private:
        std::shared_ptr<Started> started_;
    };
};

// Without an argument allowCredentials stays unset; an empty list makes it set but empty. The
// tests need both cases apart.
PasskeyLoginBeginResponse options(std::optional<QList<QString>> allowed = std::nullopt) {
    PasskeyLoginBeginResponse o;
    o.challenge = QStringLiteral("AAECAw");
    o.rpId = QStringLiteral("localhost");
    if (allowed) {
        o.allowCredentials.emplace();
        for (const QString& id : *allowed) o.allowCredentials->push_back({QStringLiteral("public-key"), id, std::nullopt});
    }
    return o;
}

PasskeyAssertionCredential credential(const char* id) {
    return PasskeyAssertionCredential{id, "{}", "data", "sig", "user"};
}

}  // namespace

TEST(PasskeyCoordinatorTest, AReplacedCeremonysLateResultNeverReachesTheNewerCaller) {
    ferrow::test::TestLogger log;
    LateAuthenticator platform;
    PasskeyCoordinator coordinator(platform, log.logger);
    ferrow::app::TaskScope scope;
    std::optional<PasskeyAssertionCredential> first;
    std::optional<PasskeyAssertionCredential> second;
    std::exception_ptr firstFailure;
    bool secondDone = false;
    // Both tasks reach the authenticator within spawn, and the second call fails the first caller
    // there too, so the checks below need no turn of the event loop.
    scope.spawn(ferrow::test::detail::storeResult(coordinator.performAssertion(options()), &first),
                [&](std::exception_ptr e) { firstFailure = e; });
    // Set on success and on failure alike, so false means that the second caller is still waiting.
    scope.spawn(ferrow::test::detail::storeResult(coordinator.performAssertion(options()), &second),
                [&](std::exception_ptr) { secondDone = true; });
    ASSERT_EQ(platform.started.size(), 2u);
    EXPECT_TRUE(platform.started[0]->cancelled);  // its dialog closed
    ASSERT_TRUE(firstFailure);
    EXPECT_THROW(std::rethrow_exception(firstFailure), PasskeyError);

    // The first ceremony reports after all: dropped, and logged.
    platform.started[0]->done(credential("late"));
    EXPECT_FALSE(secondDone);
    // The late result must not use up the newer ceremony's pending state either.
    EXPECT_TRUE(coordinator.hasPendingAssertion());
    EXPECT_TRUE(log.contains("Dropped the late result of a replaced passkey ceremony"));

    platform.started[1]->done(credential("mine"));
    ASSERT_TRUE(spinUntil([&] { return secondDone; }));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->credentialId, "mine");
    EXPECT_FALSE(coordinator.hasPendingAssertion());
}

TEST(PasskeyCoordinatorTest, AllowedCredentialsAndImmediateFailures) {
    ferrow::test::TestLogger log;
    LateAuthenticator platform;
    PasskeyCoordinator coordinator(platform, log.logger);
    ferrow::app::TaskScope scope;
    const QString valid = ferrow::app::PasskeyBase64Url::encode("credential-1");
    // The inputs are absent, empty, mixed and wholly undecodable: "abcde" has five characters, a
    // length Base64 cannot have.
    for (auto allowed : {std::optional<QList<QString>>(), std::optional<QList<QString>>(QList<QString>{}),
                         std::optional<QList<QString>>(QList<QString>{"abcde", valid}),
                         std::optional<QList<QString>>(QList<QString>{"abcde"})}) {
        // The coordinator and the options are parameters, not captures: a coroutine keeps its
        // parameters in its frame, while captures would die with this temporary lambda.
        scope.spawn([](PasskeyCoordinator& c, PasskeyLoginBeginResponse o) -> ferrow::app::Task<void> {
            co_await c.performAssertion(std::move(o));
        }(coordinator, options(allowed)));
    }
    ASSERT_EQ(platform.started.size(), 4u);
    EXPECT_FALSE(platform.started[0]->request.allowedCredentials);  // absent: unset
    EXPECT_FALSE(platform.started[1]->request.allowedCredentials);  // empty: unset
    // The undecodable entry is skipped, and the valid one arrives as decoded bytes, not as
    // Base64URL text.
    EXPECT_EQ(platform.started[2]->request.allowedCredentials, QList<QByteArray>{"credential-1"});
    ASSERT_TRUE(platform.started[3]->request.allowedCredentials);  // every entry skipped: an empty list
    EXPECT_TRUE(platform.started[3]->request.allowedCredentials->isEmpty());

    // A provider that fails before showing anything fails the caller at once.
    ferrow::app::PasskeyRegisterBeginResponse registration;
    registration.challenge = QStringLiteral("AAECAw");
    registration.user.id = QStringLiteral("dXNlcg");
    auto error = ferrow::test::taskError<PasskeyError>(coordinator.performRegistration(registration));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PasskeyError::Kind::noCredential);
    // The failure came before the handle was returned; receiving that handle afterwards must not
    // leave the registration looking pending.
    EXPECT_FALSE(coordinator.hasPendingRegistration());
}
