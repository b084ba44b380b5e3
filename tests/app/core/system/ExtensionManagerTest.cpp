/*
 * Exercises activating, deactivating and checking the extensions against a scripted backend on a
 * manual clock. The fixture wires the manager to a fake store, temporary preferences and the DNS
 * proxy manager, and collects callback results and changes of the installing flag in order. Tests
 * queue outcomes first, then install, then advance the clock, since backend answers and retry
 * pauses only move with it. Refusals and cancellation are the exception: they reach the callback
 * without the clock moving.
 */
#include "app/core/system/ExtensionManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/system/DNSProxyManager.h"
#include "support/ControlFakes.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"

using ferrow::app::CancellationToken;
using ferrow::app::ControlError;
using ferrow::app::ExtensionManager;
using ferrow::app::ExtensionStatus;
using ferrow::test::FakeExtensionBackend;
using Outcome = FakeExtensionBackend::Outcome;
using namespace std::chrono_literals;

namespace {

// The order of the members matters: the store and the backend take the clock when they are
// constructed, and the two managers, declared after everything they refer to, are destroyed before
// it.
struct ManagerFixture {
    explicit ManagerFixture(QString applicationPath = QStringLiteral("/usr/lib/ferrow/Ferrow"),
                            QString installDirectory = QStringLiteral("/usr/lib/ferrow")) {
        // Must come before the manager, which is given a reference to it.
        dns = std::make_unique<ferrow::app::DNSProxyManager>(store, clock, log.logger);
        manager = std::make_unique<ExtensionManager>(ExtensionManager::Options{applicationPath, installDirectory},
                                                     backend, *dns, *prefs.preferences, clock, log.logger);
        // Records the flag at each change signal, so a flicker between two attempts would show as
        // extra entries.
        QObject::connect(manager.get(), &ExtensionManager::isDNSProxyInstallingChanged,
                         [this] { installing.push_back(manager->isDNSProxyInstalling()); });
        // Moves no time but runs what is already due, so a test starts with nothing left over from
        // the set-up.
        clock.advance(0ms);
    }

    // Starts an activation of the DNS proxy; its outcome lands in `results`.
    void install(CancellationToken token = {}) {
        manager->installExtension(token, [this](std::optional<ControlError> e) { results.push_back(e); });
    }
    // Times of all requests relative to the first. front() is only reached inside the loop, so
    // without requests the result is simply empty.
    std::vector<ferrow::app::Clock::Duration> requestOffsets() const {
        std::vector<ferrow::app::Clock::Duration> out;
        for (const auto& r : backend.requests) {
            out.push_back(std::chrono::duration_cast<ferrow::app::Clock::Duration>(r.at - backend.requests.front().at));
        }
        return out;
    }
    // Reads a stored value as text whatever its type, so a stored true compares as "true" and a
    // number can be turned back with toLongLong().
    QString preference(const char16_t* key) const {
        return prefs.preferences->value(QString::fromUtf16(key)).toVariant().toString();
    }

    ferrow::app::ManualClock clock;
    ferrow::test::TestLogger log;
    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeNetworkConfigurationStore store{clock};
    FakeExtensionBackend backend{clock};
    std::unique_ptr<ferrow::app::DNSProxyManager> dns;
    std::unique_ptr<ExtensionManager> manager;
    std::vector<bool> installing;
    std::vector<std::optional<ControlError>> results;
};

}  // namespace

// Two unknown results, then success: three requests 1 s and 2 s apart, the
// installing flag true from the start to the end (never false between).
TEST(ExtensionManagerTest, RetriesUnknownResultsWithGrowingPausesHoldingTheFlag) {
    ManagerFixture f;
    f.backend.outcomes = {Outcome::finished(7), Outcome::finished(7), Outcome::finished(0)};
    f.install();
    f.clock.advance(0ms);
    EXPECT_EQ(f.backend.requests.size(), 1u);
    // Between attempts the status already shows the error, although the activation is still
    // running; only the installing flag tells that it goes on.
    EXPECT_EQ(f.manager->status(), ExtensionStatus::error("Unknown extension result: 7"));
    // One millisecond short of the first pause; the next step completes the 1000 ms and releases
    // the second request.
    f.clock.advance(999ms);
    EXPECT_EQ(f.backend.requests.size(), 1u);
    f.clock.advance(1ms);
    EXPECT_EQ(f.backend.requests.size(), 2u);
    f.clock.advance(2s);
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_FALSE(f.results[0]) << f.results[0]->description().toStdString();
    // The pauses add up: the second request comes at 1000 ms, the third 2000 ms later at 3000 ms.
    EXPECT_EQ(f.requestOffsets(), (std::vector<ferrow::app::Clock::Duration>{0ms, 1000ms, 3000ms}));
    EXPECT_EQ(f.installing, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.manager->status(), ExtensionStatus(ExtensionStatus::Kind::installed));
    EXPECT_EQ(f.preference(ferrow::app::PreferenceKeys::extensionInstalled), "true");
}

// A refusal by the user (code 4 here) is final, while other failures are tried again up to three
// requests in all. The caller hears only of the last one: codes 1, 1 and 2 end in a result with
// code 2.
TEST(ExtensionManagerTest, FailuresEndAfterThreeAttemptsOrAtOnceWhenCancelledByTheUser) {
    struct Case {
        std::string name;
        std::deque<Outcome> outcomes;
        size_t requests;
        int64_t code;
    };
    const std::vector<Case> cases = {
        {"cancelled by the user", {Outcome::failed(4, "The administrator's approval was not given.")}, 1, 4},
        {"three failures", {Outcome::failed(1, "first"), Outcome::failed(1, "second"), Outcome::failed(2, "third")}, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerFixture f;
        f.backend.outcomes = c.outcomes;
        f.install();
        // Well beyond both pauses, 1 s and 2 s, so a fourth request would have had time to appear.
        f.clock.advance(10s);
        EXPECT_EQ(f.backend.requests.size(), c.requests);
        ASSERT_EQ(f.results.size(), 1u);
        ASSERT_TRUE(f.results[0]);
        EXPECT_EQ(f.results[0]->code(), c.code);
        EXPECT_FALSE(f.manager->isDNSProxyInstalling());
        // The code must also be stored, so that it can still be read after the activation has
        // ended.
        EXPECT_EQ(f.preference(ferrow::app::PreferenceKeys::lastExtensionErrorCode).toLongLong(), c.code);
    }
}

// Cancelling the waiting task ends the activation in the pause, once.
TEST(ExtensionManagerTest, CancellingDuringThePauseEndsTheActivation) {
    ManagerFixture f;
    f.backend.outcomes = {Outcome::failed(1, "busy")};
    CancellationToken token;
    f.install(token);
    // The first attempt has failed by now and the second isn't due before 1000 ms, so the
    // activation is in its pause.
    f.clock.advance(500ms);
    token.cancel();
    // The result is there without another step of the clock: cancelling ends the pause itself. The
    // token was passed by value, so its copies share one cancelled state.
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.results[0]->kind(), ControlError::Kind::cancelled);
    // Passes the moment of the retry, which must neither send a request nor call back a second
    // time.
    f.clock.advance(10s);
    EXPECT_EQ(f.backend.requests.size(), 1u);
    EXPECT_EQ(f.results.size(), 1u);
    EXPECT_FALSE(f.manager->isDNSProxyInstalling());
}

// A second activation while one runs (also in its pause) is refused; the
// first goes on and both callers hear once.
TEST(ExtensionManagerTest, ASecondActivationMeanwhileIsRefused) {
    ManagerFixture f;
    f.backend.outcomes = {Outcome::finished(7), Outcome::finished(0)};
    f.install();
    f.clock.advance(500ms);  // in the pause after the first attempt
    f.install();
    // The refused caller hears first, so results[0] belongs to the second call and results[1] to
    // the first.
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.results[0]->kind(), ControlError::Kind::alreadyInstalling);
    f.clock.advance(2s);
    ASSERT_EQ(f.results.size(), 2u);
    EXPECT_FALSE(f.results[1]);
    // Both requests are attempts of the first activation; the refused one never reached the
    // backend.
    EXPECT_EQ(f.backend.requests.size(), 2u);
}

// The install folder is compared by whole path components.
TEST(ExtensionManagerTest, ActivationNeedsTheInstallFolder) {
    // The first two paths begin with the same characters as the folder and would pass a plain
    // prefix comparison. The third is the folder itself, which doesn't count as being inside it.
    for (const char* path : {"/usr/lib/ferrow2/Ferrow", "/usr/lib/ferrowFerrow", "/usr/lib/ferrow", "/opt/Ferrow"}) {
        SCOPED_TRACE(path);
        ManagerFixture f(path);
        f.install();
        ASSERT_EQ(f.results.size(), 1u);
        EXPECT_EQ(f.results[0]->kind(), ControlError::Kind::notInInstallFolder);
        EXPECT_TRUE(f.backend.requests.empty());
        EXPECT_FALSE(f.manager->isDNSProxyInstalling());
    }
    EXPECT_TRUE(ExtensionManager::isInside("/usr/lib/ferrow/Ferrow", "/usr/lib/ferrow"));
    // A deeper folder and a trailing slash on the install folder make no difference.
    EXPECT_TRUE(ExtensionManager::isInside("/usr/lib/ferrow/bin/Ferrow", "/usr/lib/ferrow/"));
}

// The program's own path comes with its links resolved: an install folder
// named through a link (a linked /usr/lib, a build folder on another disk)
// still holds it.
TEST(ExtensionManagerTest, AnInstallFolderNamedThroughALinkHoldsTheProgram) {
    ferrow::test::TempDir dir;
    std::filesystem::create_directories(dir / "disk" / "lib" / "ferrow");
    std::ofstream(dir / "disk" / "lib" / "ferrow" / "Ferrow") << "";
    // The first argument is the target and the second the new link, so linked/lib/ferrow and
    // disk/lib/ferrow are the same folder under two names.
    std::filesystem::create_directory_symlink(dir / "disk", dir / "linked");
    const auto program = QString::fromStdString((dir / "disk" / "lib" / "ferrow" / "Ferrow").string());
    ManagerFixture f(program, QString::fromStdString((dir / "linked" / "lib" / "ferrow").string()));
    f.install();
    f.clock.advance(0ms);
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_FALSE(f.results[0]);
    EXPECT_EQ(f.manager->status(), ExtensionStatus(ExtensionStatus::Kind::installed));

    // The counterpart: resolving the link must not make every folder behind it match. Here
    // lib/other is never created, so a folder that doesn't exist has to be refused as well.
    ManagerFixture elsewhere(program, QString::fromStdString((dir / "linked" / "lib" / "other").string()));
    elsewhere.install();
    ASSERT_EQ(elsewhere.results.size(), 1u);
    ASSERT_TRUE(elsewhere.results[0]);
    EXPECT_EQ(elsewhere.results[0]->kind(), ControlError::Kind::notInInstallFolder);
}

// Deactivation leaves the extension not installed and forgets it.
TEST(ExtensionManagerTest, DeactivationMeansNotInstalled) {
    ManagerFixture f;
    f.install();
    f.clock.advance(0ms);
    ASSERT_EQ(f.manager->status(), ExtensionStatus(ExtensionStatus::Kind::installed));
    // Starts out as an error, so that a callback that is never called fails the check below
    // instead of looking like success.
    std::optional<ControlError> result = ControlError::failed("not called");
    f.manager->uninstallExtension([&](std::optional<ControlError> e) { result = e; });
    f.clock.advance(0ms);
    EXPECT_FALSE(result);
    EXPECT_EQ(f.manager->status(), ExtensionStatus(ExtensionStatus::Kind::notInstalled));
    // The key has to be gone, not merely set to false.
    EXPECT_FALSE(f.prefs.preferences->contains(QString::fromUtf16(ferrow::app::PreferenceKeys::extensionInstalled)));
    ASSERT_EQ(f.backend.requests.size(), 2u);
    EXPECT_FALSE(f.backend.requests[1].activation);
}

// Only a replacement by another version is recorded.
TEST(ExtensionManagerTest, OnlyADifferentVersionIsRecordedAsReplacement) {
    ManagerFixture f;
    // The first outcome replaces 1.0/10 by itself and must leave no record; the second goes from
    // 1.0/10 to 1.1/12 and must.
    f.backend.outcomes = {Outcome::replaced("1.0/10", "1.0/10"),
                          Outcome::replaced("1.0/10", "1.1/12")};
    f.install();
    f.clock.advance(0ms);
    EXPECT_FALSE(f.prefs.preferences->contains(QString::fromUtf16(ferrow::app::PreferenceKeys::lastExtensionReplacement)));
    f.install();
    f.clock.advance(0ms);
    EXPECT_EQ(f.preference(ferrow::app::PreferenceKeys::lastExtensionReplacement), "Replacing 1.0/10 -> 1.1/12");
}

// The status check: the listing's reading, the install folder and the DNS
// proxy configuration's live state.
TEST(ExtensionManagerTest, CheckStatusFollowsTheListingAndTheConfiguration) {
    ManagerFixture f;
    // Runs one whole check and returns the status only after its callback, so each expectation
    // below sees the finished result.
    auto check = [&] {
        bool done = false;
        f.manager->checkStatus([&] { done = true; });
        f.clock.advance(0ms);
        EXPECT_TRUE(done);
        return f.manager->status();
    };
    // A leftover from an earlier installation, which the check has to remove once the listing no
    // longer names the extension.
    f.prefs.preferences->setBool(QString::fromUtf16(ferrow::app::PreferenceKeys::extensionInstalled), true);
    f.backend.listing = QByteArray("quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
    EXPECT_EQ(check(), ExtensionStatus(ExtensionStatus::Kind::notInstalled));
    EXPECT_FALSE(f.prefs.preferences->contains(QString::fromUtf16(ferrow::app::PreferenceKeys::extensionInstalled)));
    EXPECT_EQ(f.manager->contentFilterStatus(), ExtensionStatus(ExtensionStatus::Kind::installed));

    f.backend.listing = QByteArray("quenmark.Tolvane2.extension (1.0.0/5) [activated enabled]\n");
    EXPECT_EQ(check(), ExtensionStatus(ExtensionStatus::Kind::installed));
    EXPECT_EQ(f.manager->installedExtensionVersion(), QString("1.0.0"));
    EXPECT_EQ(f.manager->contentFilterStatus(), ExtensionStatus(ExtensionStatus::Kind::notInstalled));

    // The listing stays as it was; the configuration in the store alone lifts the status from
    // installed to running.
    f.store.put(ferrow::shared::NetworkConfigurationRecord::dnsProxyDefault());
    EXPECT_EQ(check(), ExtensionStatus(ExtensionStatus::Kind::running));

    // No listing at all, unlike one without the extension: the DNS extension counts as not
    // installed even though its configuration is still in the store, the content filter becomes
    // unknown, and the version read before is dropped.
    f.backend.listing = std::nullopt;
    EXPECT_EQ(check(), ExtensionStatus(ExtensionStatus::Kind::notInstalled));
    EXPECT_EQ(f.manager->contentFilterStatus(), ExtensionStatus(ExtensionStatus::Kind::unknown));
    EXPECT_FALSE(f.manager->installedExtensionVersion());
}
