#include <QSignalSpy>
#include <gtest/gtest.h>

#include <deque>

#include "app/core/foundation/ManualClock.h"
#include "app/core/networks/TrustedNetworksModel.h"
#include "core/networks/FakeNetworkDetector.h"
#include "support/AppFakes.h"

namespace ferrow::app {
namespace {

using namespace std::chrono_literals;

struct TrustedNetworksModelTest : ::testing::Test {
    struct Call {
        std::string method;
        QString ssid;
        std::optional<QString> bssid;
        TrustedNetworkCalls::AckDone done;
    };

    ManualClock clock;
    test::FakeNetworkDetector wifi;
    test::FakeParentalLockManager lock;
    std::vector<TrustedNetworkInfo> daemonList;
    std::optional<DaemonClientError> loadError;
    int loads = 0;
    bool holdLoads = false;
    std::deque<std::function<void(DaemonResult<std::vector<TrustedNetworkInfo>>)>> heldLoads;
    std::deque<Call> calls;
    std::unique_ptr<TrustedNetworksModel> model;

    void SetUp() override {
        TrustedNetworkCalls c;
        c.getTrustedNetworks = [this](auto done) {
            ++loads;
            if (holdLoads) {
                heldLoads.push_back(done);
            } else if (loadError) {
                done(*loadError);
            } else {
                done(daemonList);
            }
        };
        c.addTrustedNetwork = [this](const QString& ssid, std::optional<QString> bssid, auto done) {
            calls.push_back({"add", ssid, bssid, done});
        };
        c.removeTrustedNetwork = [this](const QString& ssid, auto done) {
            calls.push_back({"remove", ssid, std::nullopt, done});
        };
        c.setTrustedNetworkEnabled = [this](const QString& ssid, bool enabled, auto done) {
            calls.push_back({enabled ? "enable" : "disable", ssid, std::nullopt, done});
        };
        model = std::make_unique<TrustedNetworksModel>(c, wifi, lock, clock);
    }
};

TEST_F(TrustedNetworksModelTest, HiddenNameTable) {
    const std::vector<TrustedNetworkInfo> trusted = {{QStringLiteral("Home"), std::nullopt, true}};
    const QString thirtyTwo = QString::fromUtf8("\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC12");  // 32 bytes
    const QString thirtyThree = QString::fromUtf8("\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC");
    struct Case {
        QString typed;
        QString result;  // the name, or the message
        bool accepted;
    };
    const std::vector<Case> cases = {
        {QString::fromUtf8("\u0085\t Cafe Nord \u3000\n"), QStringLiteral("Cafe Nord"), true},
        {QStringLiteral(" \t\n"), QStringLiteral("Enter a network name"), false},
        {thirtyTwo, thirtyTwo, true},
        {thirtyThree, QStringLiteral("Network name is too long (max 32 bytes)"), false},
        {QStringLiteral("Cafe\tNord"), QStringLiteral("Network name contains invalid characters"), false},
        {QString::fromUtf8("Cafe\u200BNord"), QStringLiteral("Network name contains invalid characters"), false},
        {QStringLiteral("Home"), QStringLiteral("This network is already trusted"), false},
        {QStringLiteral("home"), QStringLiteral("home"), true},
    };
    for (const Case& c : cases) {
        auto outcome = TrustedNetworksModel::validateHiddenName(c.typed, trusted);
        if (c.accepted) {
            ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << c.typed.toStdString();
            EXPECT_EQ(std::get<QString>(outcome), c.result);
        } else {
            ASSERT_TRUE(std::holds_alternative<FieldState>(outcome)) << c.typed.toStdString();
            EXPECT_EQ(std::get<FieldState>(outcome), FieldState::error(c.result));
        }
    }
}

TEST_F(TrustedNetworksModelTest, LockedSendsNothingAndShowsNothing) {
    daemonList = {{QStringLiteral("Home"), std::nullopt, true}};
    model->start();
    lock.set(true, true);
    model->trustNetwork(QStringLiteral("Cafe"));
    model->removeNetwork(QStringLiteral("Home"));
    model->toggleNetwork(QStringLiteral("Home"), false);
    model->setManualSSID(QStringLiteral("Cafe"));
    model->addHiddenNetwork();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(model->errorMessage().isEmpty());
    EXPECT_EQ(model->manualState(), FieldState::disabled());
    EXPECT_FALSE(model->canAddHidden());
}

TEST_F(TrustedNetworksModelTest, SuccessReloadsAndRefusalShowsTheDaemonsText) {
    daemonList = {{QStringLiteral("Home"), std::nullopt, true}};
    model->start();
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(model->isLoading());

    wifi.ssid = QStringLiteral("Cafe");
    model->trustNetwork(*wifi.ssid);  // the card's "Trust"
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().method, "add");
    EXPECT_EQ(calls.front().ssid, QStringLiteral("Cafe"));
    EXPECT_FALSE(calls.front().bssid);
    daemonList.push_back({QStringLiteral("Cafe"), std::nullopt, true});
    calls.front().done(std::monostate{});
    calls.pop_front();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(model->trusted().size(), 2u);

    model->toggleNetwork(QStringLiteral("Home"), false);
    const QString refusal = QStringLiteral("Settings are locked. Unlock parental controls to make changes.");
    calls.front().done(DaemonClientError::operationFailed(refusal));
    calls.pop_front();
    EXPECT_EQ(model->errorMessage(), refusal);
    EXPECT_EQ(loads, 2);  // no reload after a refusal
    model->removeNetwork(QStringLiteral("Home"));  // the next change clears the message
    EXPECT_TRUE(model->errorMessage().isEmpty());

    loadError = DaemonClientError::connectionFailed();
    calls.front().done(std::monostate{});
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Failed to connect to Ferrow daemon"));
    EXPECT_EQ(model->trusted().size(), 2u);  // a failed load keeps the list
}

// Under parental control a network counts while locked only on the access
// points the daemon stored for it: a row says when it has none, and on the
// current network whose access point is not stored it shows that access
// point with "Confirm", which asks for the unlock pad while locked and,
// unlocked, enables the network again (the daemon stores it) while the
// computer is still on the access point shown. One the page cannot show is
// not offered.
TEST_F(TrustedNetworksModelTest, AccessPointsTrustedWhileLockedAndTheirConfirmation) {
    daemonList = {{QStringLiteral("Home"), std::nullopt, true, {QStringLiteral("AA:00:00:00:00:01")}},
                  {QStringLiteral("Cafe"), std::nullopt, true},
                  {QStringLiteral("Old"), std::nullopt, false}};
    wifi.ssid = QStringLiteral("Home");
    wifi.bssid = QStringLiteral("aa:00:00:00:00:01");
    model->start();
    auto row = [&](int index) { return model->trustedNetworkRows()[index].toMap(); };
    auto flags = [&](int index) {
        return std::pair(row(index)[QStringLiteral("needsConfirmation")].toBool(),
                         row(index)[QStringLiteral("canConfirm")].toBool());
    };
    auto shown = [&](int index) { return row(index)[QStringLiteral("confirmAccessPoint")].toString(); };
    EXPECT_EQ(row(0)[QStringLiteral("accessPoints")].toString(), QStringLiteral("AA:00:00:00:00:01"));
    // Without parental control the name decides: nothing to confirm.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(flags(i), std::pair(false, false)) << i;
    model->confirmNetwork(QStringLiteral("Home"), QStringLiteral("aa:00:00:00:00:01"));
    EXPECT_TRUE(calls.empty());

    lock.set(true, true);
    EXPECT_EQ(flags(0), std::pair(false, false));  // on its stored access point
    EXPECT_EQ(shown(0), QString());
    EXPECT_EQ(flags(1), std::pair(true, false));   // by name only, not connected
    EXPECT_EQ(flags(2), std::pair(false, false));  // switched off
    wifi.bssid = QStringLiteral("AA:00:00:00:00:02");  // another access point named Home
    emit wifi.networkChanged();
    EXPECT_EQ(flags(0), std::pair(false, true));
    EXPECT_EQ(shown(0), QStringLiteral("AA:00:00:00:00:02"));
    wifi.ssid = QStringLiteral("Cafe");
    wifi.bssid.reset();
    EXPECT_EQ(flags(1), std::pair(true, false));  // no access point to show
    wifi.bssid = QStringLiteral("AA:00:00:00:00:07");
    EXPECT_EQ(flags(1), std::pair(true, true));
    EXPECT_EQ(shown(1), QStringLiteral("AA:00:00:00:00:07"));

    model->confirmNetwork(QStringLiteral("Cafe"), shown(1));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(lock.unlockRequests, 1);
    EXPECT_TRUE(lock.showUnlockSlideOver());

    lock.set(true, false);  // the parent entered the PIN
    // Meanwhile the computer moved to another access point of that name:
    // the one shown is not what the daemon would store.
    wifi.bssid = QStringLiteral("AA:00:00:00:00:66");
    model->confirmNetwork(QStringLiteral("Cafe"), QStringLiteral("AA:00:00:00:00:07"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("This computer is no longer on the access point shown. Check the "
                                                    "one it is on and confirm again."));
    model->confirmNetwork(QStringLiteral("Home"), QStringLiteral("AA:00:00:00:00:66"));  // not the current network
    EXPECT_TRUE(calls.empty());
    wifi.bssid = QStringLiteral("aa:00:00:00:00:07");
    model->confirmNetwork(QStringLiteral("Cafe"), QStringLiteral("AA:00:00:00:00:07"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().method, "enable");
    EXPECT_EQ(calls.front().ssid, QStringLiteral("Cafe"));
    EXPECT_TRUE(model->errorMessage().isEmpty());
    daemonList[1].accessPoints = {QStringLiteral("AA:00:00:00:00:07")};
    calls.front().done(std::monostate{});
    EXPECT_EQ(flags(1), std::pair(false, false));
    EXPECT_EQ(loads, 2);
}

TEST_F(TrustedNetworksModelTest, HiddenNetworkIsSentTrimmedAndTheFieldCleared) {
    model->start();
    QSignalSpy done(model.get(), &TrustedNetworksModel::manualFieldDone);
    model->setManualSSID(QStringLiteral("   "));
    EXPECT_FALSE(model->canAddHidden());
    model->addHiddenNetwork();
    EXPECT_EQ(model->manualState(), FieldState::error(QStringLiteral("Enter a network name")));
    model->setManualSSID(QStringLiteral("  Lab  "));
    EXPECT_EQ(model->manualState(), FieldState::normal());  // typing clears the error
    model->addHiddenNetwork();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().ssid, QStringLiteral("Lab"));
    EXPECT_FALSE(calls.front().bssid);
    EXPECT_TRUE(model->manualSSID().isEmpty());
    EXPECT_EQ(done.count(), 1);
}

TEST_F(TrustedNetworksModelTest, NearbyScanLoop) {
    wifi.ssid = QStringLiteral("Home");
    daemonList = {{QStringLiteral("Office"), std::nullopt, true}};
    wifi.scan = {{QStringLiteral("Home"), -40, true, false},
                 {QStringLiteral("Office"), -50, true, true},
                 {QStringLiteral("Cafe"), -70, false, false}};
    model->start();
    EXPECT_EQ(wifi.scans, 1);
    EXPECT_TRUE(model->hasScannedOnce());
    const QVariantList rows = model->nearbyRows();
    ASSERT_EQ(rows.size(), 2);  // the current network stays on its card
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("ssid")].toString(), QStringLiteral("Office"));
    EXPECT_TRUE(rows[0].toMap()[QStringLiteral("isAlreadyTrusted")].toBool());
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("ssid")].toString(), QStringLiteral("Cafe"));

    QSignalSpy changed(model.get(), &TrustedNetworksModel::changed);
    clock.advance(19s);
    EXPECT_EQ(wifi.scans, 1);
    clock.advance(1s);
    EXPECT_EQ(wifi.scans, 2);
    EXPECT_EQ(changed.count(), 0);  // an unchanged scan is not stored

    wifi.location = LocationAuthStatus::denied;  // no scan without access, the loop goes on
    clock.advance(20s);
    EXPECT_EQ(wifi.scans, 2);
    model->stop();
    wifi.location = LocationAuthStatus::authorizedAlways;
    clock.advance(60s);
    EXPECT_EQ(wifi.scans, 2);
}

// The popover's page and the window's may show the model at once: one visit
// and one scan loop, kept until the last of them goes away.
TEST_F(TrustedNetworksModelTest, TwoPagesShareOneVisitUntilTheLastLeaves) {
    daemonList = {{QStringLiteral("Office"), std::nullopt, true}};
    wifi.scan = {{QStringLiteral("Cafe"), -70, false, false}};
    model->start();
    model->setManualSSID(QStringLiteral("typed"));
    model->start();  // the second page joins
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(wifi.scans, 1);
    EXPECT_EQ(model->manualSSID(), QStringLiteral("typed"));
    EXPECT_EQ(model->trusted().size(), 1u);

    model->stop();  // one of them closes: the other keeps scanning
    clock.advance(TrustedNetworksModel::scanInterval);
    EXPECT_EQ(wifi.scans, 2);
    clock.advance(TrustedNetworksModel::scanInterval);
    EXPECT_EQ(wifi.scans, 3);  // one loop, not two
    EXPECT_EQ(model->manualSSID(), QStringLiteral("typed"));

    model->stop();  // the last one closes
    clock.advance(3 * TrustedNetworksModel::scanInterval);
    EXPECT_EQ(wifi.scans, 3);
    model->stop();  // one stop too many changes nothing
    model->start();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(wifi.scans, 4);
    EXPECT_TRUE(model->manualSSID().isEmpty());
    model->stop();
    clock.advance(3 * TrustedNetworksModel::scanInterval);
    EXPECT_EQ(wifi.scans, 4);
}

// A second visit starts from nothing: no old lists, the scanning state, no
// old error; answers of the first visit that arrive late change nothing.
TEST_F(TrustedNetworksModelTest, EachVisitStartsAfreshWithOneScanLoop) {
    wifi.ssid = QStringLiteral("Home");
    daemonList = {{QStringLiteral("Office"), std::nullopt, true}};
    wifi.scan = {{QStringLiteral("Cafe"), -70, false, false}};
    model->start();
    ASSERT_EQ(model->trusted().size(), 1u);
    ASSERT_EQ(model->nearby().size(), 1u);
    model->trustNetwork(QStringLiteral("Cafe"));
    calls.front().done(DaemonAck(DaemonClientError::operationFailed(QStringLiteral("Refused"))));
    calls.clear();
    ASSERT_FALSE(model->errorMessage().isEmpty());
    model->setManualSSID(QStringLiteral("typed"));
    model->stop();

    holdLoads = true;
    model->start();
    EXPECT_TRUE(model->trusted().empty());
    EXPECT_TRUE(model->nearby().empty());
    EXPECT_TRUE(model->isLoading());
    EXPECT_FALSE(model->hasScannedOnce());
    EXPECT_TRUE(model->errorMessage().isEmpty());
    EXPECT_TRUE(model->manualSSID().isEmpty());

    // Reopened while the load runs: only the newest visit's answer counts.
    model->stop();
    model->start();
    ASSERT_EQ(heldLoads.size(), 2u);
    holdLoads = false;
    heldLoads.front()(std::vector<TrustedNetworkInfo>{{QStringLiteral("Stale"), std::nullopt, true}});
    heldLoads.pop_front();
    EXPECT_TRUE(model->trusted().empty());
    const int scansBefore = wifi.scans;
    heldLoads.front()(daemonList);
    heldLoads.pop_front();
    EXPECT_EQ(model->trusted().size(), 1u);
    EXPECT_EQ(wifi.scans, scansBefore + 1);

    // Reopened while a scan runs: the old scan's end starts no loop of its own.
    wifi.holdScans = true;
    clock.advance(TrustedNetworksModel::scanInterval);
    ASSERT_EQ(wifi.heldScans.size(), 1u);
    model->stop();
    model->start();
    ASSERT_EQ(wifi.heldScans.size(), 2u);
    wifi.holdScans = false;
    for (auto& done : wifi.heldScans) done(wifi.scan);
    wifi.heldScans.clear();
    const int scansAfterReopen = wifi.scans;
    clock.advance(TrustedNetworksModel::scanInterval);
    EXPECT_EQ(wifi.scans, scansAfterReopen + 1);
    clock.advance(TrustedNetworksModel::scanInterval);
    EXPECT_EQ(wifi.scans, scansAfterReopen + 2);
}

}  // namespace
}  // namespace ferrow::app
