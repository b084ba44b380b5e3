// The home screen's protection tiles: derivation from config.json, taps,
// the social group's three states, sending through the apply controller
// and what follows a success or a failure.

#include <gtest/gtest.h>

#include <QTimer>

#include <nlohmann/json.hpp>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistsNavigation.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/CategorySelectionRules.h"
#include "app/core/protection/HomeTilesModel.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/BlocklistWorld.h"
#include "support/EventLoop.h"
#include "support/ProtectionFakes.h"
#include "support/ScriptedRpcServer.h"

using namespace ferrow;
using app::CategoryApplyController;
using app::HomeTilesModel;
using app::ProtectionTile;
using app::SelectAllTileState;
using test::ScriptedDaemon;
using namespace std::chrono_literals;

namespace {

// Setting the fields emits nothing. A test that changes them after a model exists has to emit the
// matching signal itself, or the model is not told.
class FakeLock : public app::ParentalLockManager {
public:
    bool isEnabled() const override { return enabled; }
    bool isLocked() const override { return locked; }
    bool enabled = false;
    bool locked = false;
};

// QSet has no fixed iteration order, so the keys are sorted before they are compared as text.
QStringList sortedKeys(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

std::string joined(const QStringList& list) { return list.join(',').toStdString(); }

// Builds the tiles model over a real apply controller whose two ways out are recorded instead of
// carried out. Requests to the daemon wait for answerAck(), and those to the administrator route
// wait for answerAdmin(), so a test steps through each stage by hand.
struct TilesWorld : test::BlocklistWorld {
    explicit TilesWorld(std::set<std::string> enabled = {}) {
        // Written before the model is made, because the model derives its tiles from the
        // configuration while it is being constructed.
        writeConfig([&](auto& c) {
            c.enabledCategoryKeys = enabled;
            c.blocklistFormatVersion = 3;
        });
        version = std::make_unique<app::InstalledBlocklistVersionModel>(*config, supportDir());
        CategoryApplyController::Services services;
        // Keys are stored in the order in which they arrive. Tests that compare categorySets with
        // a sorted list therefore check the order of sending too.
        services.setEnabledCategories = [this](const QStringList& keys, auto done) {
            daemon.categorySets.push_back(keys);
            daemon.recordAck("setEnabledCategories(" + joined(keys) + ")", std::move(done));
        };
        // Recorded in the same log as the daemon calls, so a test can see from sent.back() that
        // the fallback was taken and with which keys.
        services.updateCategoriesWithAuth = [this](const QStringList& keys, auto done) {
            daemon.sent.push_back("updateCategoriesWithAuth(" + joined(keys) + ")");
            daemon.admin.push_back({"admin", std::move(done)});
        };
        apply = std::make_unique<CategoryApplyController>(services, &systemNotifications, log.logger);
        makeModel();
    }
    // Can be called again after a service has changed. It passes version.get(), so a reset version
    // model reaches the new tiles model as null.
    void makeModel() {
        // Ends the old model before its successor is built, so that the two are not connected to
        // the same services at once.
        model.reset();
        HomeTilesModel::Services tiles{*config, *prefs.preferences, *apply, version.get(), &lock,
                                       notifications.get(), nullptr};
        tiles.systemNotifications = &systemNotifications;
        model = std::make_unique<HomeTilesModel>(tiles, log.logger);
    }
    // Writes the enabled tiles in the order of allCases(), with a level after a colon where the
    // tile has one. Ads at index 2 and drugs, which has no levels, give "adsAndTracking:2 drugs";
    // no tile on gives an empty string.
    std::string tileState() const {
        std::string text;
        for (ProtectionTile tile : ProtectionTile::allCases()) {
            if (!model->enabledTiles().count(tile)) continue;
            if (!text.empty()) text += " ";
            text += std::string(tile.rawValue());
            auto level = model->tileLevels().find(tile);
            if (level != model->tileLevels().end()) text += ":" + std::to_string(level->second);
        }
        return text;
    }

    FakeLock lock;
    std::unique_ptr<app::InstalledBlocklistVersionModel> version;
    std::unique_ptr<CategoryApplyController> apply;
    // The order of these members matters: they are destroyed from the last to the first, so the
    // model goes before the controller, the version model and the lock that it was given.
    std::unique_ptr<HomeTilesModel> model;
};

const char* categoriesChanged = shared::DarwinNotificationCenter::Name::categoriesChanged;

}  // namespace

TEST(HomeTilesTest, DerivationTable) {
    struct Case {
        std::set<std::string> enabled;
        std::string tiles;
        std::string social;
    };
    // When keys of two levels are present the lower one is shown: Light is 0 and Ultimate is 4, so
    // both together give 0, as the two threat keys do in the second row. malwarePhishing alone
    // lights no tile, and an unknown key is ignored. Five offered networks chosen one by one count
    // as "all", three of them as partial 3/5.
    const std::vector<Case> cases = {
        {{}, "", "off"},
        {{"threatIntelligenceMini", "threatIntelligence", "malwarePhishing"}, "threatsAndMalware:0", "off"},
        {{"malwarePhishing"}, "", "off"},
        {{"adsTrackersUltimate"}, "adsAndTracking:4", "off"},
        {{"adsTrackersLight", "adsTrackersUltimate"}, "adsAndTracking:0", "off"},
        {{"gambling"}, "gambling:1", "off"},
        {{"adultContent", "drugs", "unknownKey"}, "adultContent drugs", "off"},
        {{"socialNetworksAll"}, "socialMedia", "all"},
        {{"facebook", "tiktok", "twitter"}, "socialMedia", "partial 3/5"},
        {{"facebook", "instagram", "snapchat", "tiktok", "twitter"}, "socialMedia", "all"},
        {{"reddit"}, "", "off"},  // not offered by the catalogue in force
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tiles);
        TilesWorld world(c.enabled);
        EXPECT_EQ(world.tileState(), c.tiles);
        // The social tile has a select-all state even when it is off, so it can be dereferenced
        // here. Gambling is a tile with levels and returns no such state, as checked below.
        const auto state = *world.model->selectAllState(ProtectionTile::socialMedia);
        const std::string social = state.kind == SelectAllTileState::Kind::all   ? "all"
                                   : state.kind == SelectAllTileState::Kind::off ? "off"
                                                                                 : "partial " + std::to_string(state.on) + "/" + std::to_string(state.total);
        EXPECT_EQ(social, c.social);
        EXPECT_FALSE(world.model->selectAllState(ProtectionTile::gambling));
    }
    // A partial choice found at derivation is remembered, sorted.
    TilesWorld world({"twitter", "facebook", "tiktok"});
    // This is the list that a later tap on the switched-off social tile restores, so it has to be
    // stored although the user has not tapped anything yet.
    EXPECT_EQ(world.prefs.preferences->stringListValue("basicTile.partial.socialNetworksAll"),
              QStringList({"facebook", "tiktok", "twitter"}));
}

// Each change sends the complete set of keys worked out from the tiles, not the difference to the
// set before. A key that no tile stands for is therefore lost with the first tap.
TEST(HomeTilesTest, TapsBuildTheWholeSetFromTheTiles) {
    TilesWorld world({"popUpAds", "threatIntelligenceMini", "malwarePhishing"});
    world.model->toggleTile(ProtectionTile::adsAndTracking);  // on at "Pro"
    ASSERT_EQ(world.daemon.categorySets.size(), 1u);
    // popUpAds is covered by no tile: the home screen switches it off by design.
    EXPECT_EQ(world.daemon.categorySets[0], QStringList({"adsTrackersPro", "malwarePhishing", "threatIntelligenceMini"}));
    // Each change has to be answered before the next one is made, because taps are refused while a
    // change is on its way.
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.model->setLevel(2, ProtectionTile::threatsAndMalware);
    world.daemon.answerAck(ScriptedDaemon::ok());
    // Level 2 replaces the level 0 key of the same tile and leaves malwarePhishing, which goes
    // with the threats tile at either level.
    EXPECT_EQ(world.daemon.categorySets[1], QStringList({"adsTrackersPro", "malwarePhishing", "threatIntelligence"}));
    world.model->setLevel(2, ProtectionTile::threatsAndMalware);  // already chosen: nothing sent
    world.model->setLevel(7, ProtectionTile::gambling);          // out of range
    world.model->setLevel(0, ProtectionTile::drugs);             // no levels
    EXPECT_EQ(world.daemon.categorySets.size(), 2u);
    world.model->setLevel(0, ProtectionTile::gambling);  // choosing a level switches the tile on
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_TRUE(world.daemon.categorySets.back().contains("gamblingMedium"));
    // Off and on again: the default level, whatever it was.
    world.model->setLevel(4, ProtectionTile::adsAndTracking);
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.model->toggleTile(ProtectionTile::adsAndTracking);
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.model->toggleTile(ProtectionTile::adsAndTracking);
    world.daemon.answerAck(ScriptedDaemon::ok());
    // Ads had been raised to 4 before it was switched off and returns at 2, its default. The other
    // tiles keep the levels they were given.
    EXPECT_EQ(world.tileState(), "threatsAndMalware:2 adsAndTracking:2 gambling:0");
    // Every tile off: an empty set, posted, but no local notification.
    const auto shownBefore = world.sink.shown.size();
    for (auto tile : {ProtectionTile::threatsAndMalware, ProtectionTile::adsAndTracking, ProtectionTile::gambling}) {
        world.model->toggleTile(tile);
        world.daemon.answerAck(ScriptedDaemon::ok());
    }
    EXPECT_TRUE(world.daemon.categorySets.back().isEmpty());
    // Three tiles are switched off but two notifications are added: the last of the three leaves
    // the set empty.
    EXPECT_EQ(world.sink.shown.size(), shownBefore + 2);
    // Nine sends and nine posts, the empty set included. Other listeners have to learn of that
    // change too.
    EXPECT_EQ(world.systemNotifications.posted.size(), world.daemon.categorySets.size());
}

// The tile goes from partial to all, to off, and back to partial. The partial choice was stored
// when the tiles were derived, so it survives the two states between.
TEST(HomeTilesTest, SocialCyclesThroughThreeStatesWithTheStoredPartialChoice) {
    TilesWorld world({"facebook", "twitter", "tiktok"});
    const auto social = ProtectionTile::socialMedia;
    auto selection = [&] { return joined(sortedKeys(world.model->socialSelection())); };
    world.model->toggleTile(social);  // partial -> all
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_EQ(selection(), "socialNetworksAll");
    world.model->toggleTile(social);  // all -> off
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_EQ(selection(), "");
    EXPECT_FALSE(world.model->enabledTiles().count(social));
    world.model->toggleTile(social);  // off -> the last partial choice
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_EQ(selection(), "facebook,tiktok,twitter");
    EXPECT_EQ(world.model->selectAllState(social)->kind, SelectAllTileState::Kind::partial);
    // The restored choice is sent as its separate keys, without the umbrella key that was sent two
    // taps earlier.
    EXPECT_EQ(world.daemon.categorySets.back(), QStringList({"facebook", "tiktok", "twitter"}));

    // A stored choice that now covers every offered network selects the umbrella.
    world.prefs.preferences->setStringList("basicTile.partial.socialNetworksAll",
                                           {"facebook", "instagram", "snapchat", "tiktok", "twitter", "vk"});
    // Writing the file does not refresh the tiles, so loadTileState() has to follow. With nothing
    // enabled the social tile is off, and the next tap restores the stored list. It names six
    // networks, of which five are offered, and those five are all there are.
    world.writeConfig([](auto& c) { c.enabledCategoryKeys = {}; });
    world.model->loadTileState();
    world.model->toggleTile(social);
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_EQ(selection(), "socialNetworksAll");
}

TEST(HomeTilesTest, NoSocialSectionMeansOnlyTheUmbrella) {
    TilesWorld world({"facebook"});
    world.version.reset();
    // The new model gets no version model and so knows of no separate networks. The one in the
    // configuration is then not counted as a partial choice, and a tap can send nothing finer than
    // the umbrella key.
    world.makeModel();
    EXPECT_EQ(world.model->selectAllState(ProtectionTile::socialMedia)->kind, SelectAllTileState::Kind::off);
    world.model->toggleTile(ProtectionTile::socialMedia);
    EXPECT_EQ(world.daemon.categorySets.back(), QStringList({"socialNetworksAll"}));
}

TEST(HomeTilesTest, SuccessOrderAndTheExceptionsNoteOnce) {
    TilesWorld world({"socialNetworksAll"});
    std::vector<std::string> events;
    // The handler notes how many notifications exist at the moment the signal fires. Comparing the
    // totals afterwards would not reveal the order.
    QObject::connect(world.model.get(), &HomeTilesModel::isApplyingChangesChanged, [&] {
        events.push_back(std::string("applying=") + (world.model->isApplyingChanges() ? "true" : "false") +
                         " posted=" + std::to_string(world.systemNotifications.posted.size()) +
                         " shown=" + std::to_string(world.sink.shown.size()));
    });
    world.model->setLevel(3, ProtectionTile::adsAndTracking);
    world.daemon.answerAck(ScriptedDaemon::ok());
    // At the end of applying, the system-wide post is already out and the local notification is
    // not. The local one follows, as the next check shows, so a listener to this signal must not
    // count on it.
    EXPECT_EQ(events, (std::vector<std::string>{"applying=true posted=0 shown=0", "applying=false posted=1 shown=0"}));
    EXPECT_EQ(world.sink.shown.size(), 1u);
    EXPECT_TRUE(world.model->showExceptionsNote());
    EXPECT_EQ(world.prefs.preferences->boolValue("exceptions_note_shown"), true);
    // Closing the note leaves the stored flag alone. That flag keeps the note away when the level
    // is set to 4 further down.
    world.model->setShowExceptionsNote(false);
    world.model->setLevel(1, ProtectionTile::adsAndTracking);
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.model->setLevel(4, ProtectionTile::adsAndTracking);
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_FALSE(world.model->showExceptionsNote());
    // A change without a strict level leaves the flag untouched.
    TilesWorld other;
    other.model->toggleTile(ProtectionTile::drugs);
    other.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_FALSE(other.prefs.preferences->contains("exceptions_note_shown"));
}

TEST(HomeTilesTest, RefusalReloadsTilesShowsTheTextAndPostsNothing) {
    TilesWorld world({"adultContent"});
    world.model->toggleTile(ProtectionTile::drugs);
    // The tile is shown as on before the daemon has answered. The refusal below reads the
    // configuration again, which still holds the old set, and that takes the tile back.
    EXPECT_EQ(world.tileState(), "adultContent drugs");
    world.daemon.answerAck(ScriptedDaemon::refused("Settings are locked by parental control"));
    EXPECT_EQ(world.tileState(), "adultContent");
    EXPECT_EQ(world.model->errorText().toStdString(), "Settings are locked by parental control");
    EXPECT_FALSE(world.model->isApplyingChanges());
    EXPECT_TRUE(world.systemNotifications.posted.empty());
    EXPECT_TRUE(world.sink.shown.empty());
    // The next change clears the text.
    world.model->toggleTile(ProtectionTile::drugs);
    EXPECT_TRUE(world.model->errorText().isEmpty());
}

// Another client (ferrowctl, a second window) changed the categories: the
// daemon's announcement derives the tiles again, except while a change of
// this screen is on its way (its outcome settles them).
TEST(HomeTilesTest, AnotherClientsCategoryChangeDerivesTheTilesAgain) {
    TilesWorld world({"adultContent"});
    int changes = 0;
    QObject::connect(world.model.get(), &HomeTilesModel::tilesChanged, [&] { ++changes; });
    // Changes the file without announcing it. The tiles stay as they are here and after an
    // announcement about user lists, so neither the file nor just any notification triggers the
    // refresh.
    world.writeConfig([](auto& c) { c.enabledCategoryKeys = {"drugs"}; });
    EXPECT_EQ(world.tileState(), "adultContent");
    world.systemNotifications.deliver(shared::DarwinNotificationCenter::Name::userListsChanged);
    EXPECT_EQ(world.tileState(), "adultContent");
    world.systemNotifications.deliver(categoriesChanged);
    EXPECT_EQ(world.tileState(), "drugs");
    // One announcement gives one redraw, and the unrelated one before it gave none.
    EXPECT_EQ(changes, 1);

    // Starts a change and leaves it unanswered, so the announcement below arrives while it is
    // under way and must not overwrite the tile just tapped.
    world.model->toggleTile(ProtectionTile::adultContent);
    world.writeConfig([](auto& c) { c.enabledCategoryKeys = {"gambling"}; });
    world.systemNotifications.deliver(categoriesChanged);
    EXPECT_EQ(world.tileState(), "adultContent drugs");
    world.daemon.answerAck(ScriptedDaemon::ok());
    // A success keeps the tiles as the user set them. The configuration says "gambling" at this
    // point and is not read again.
    EXPECT_EQ(world.tileState(), "adultContent drugs");
    // No request is left waiting: taking over another client's change does not send anything back
    // to the daemon.
    EXPECT_TRUE(world.daemon.acks.empty());
}

// An unreachable daemon hands the same set to the administrator route. The three outcomes of that
// route are tried in turn: cancelled, failed and accepted.
TEST(HomeTilesTest, FallbackKeepsTheEventLoopRunningAndTapsRefused) {
    TilesWorld world;
    world.model->toggleTile(ProtectionTile::adultContent);
    world.daemon.answerAck(ScriptedDaemon::unreachable());
    ASSERT_EQ(world.daemon.admin.size(), 1u);
    EXPECT_EQ(world.daemon.sent.back(), "updateCategoriesWithAuth(adultContent)");
    // The administrator prompt is pending: the loop still runs, taps are refused.
    bool ran = false;
    // A timer of zero fires once control is back in the event loop, so it would not run if waiting
    // for the prompt blocked the thread.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(test::spinUntil([&] { return ran; }, 2s));
    EXPECT_TRUE(world.model->isApplyingChanges());
    EXPECT_FALSE(world.model->controlsEnabled());
    world.model->toggleTile(ProtectionTile::drugs);
    world.model->setLevel(0, ProtectionTile::gambling);
    // Still the one set from the first tap: the two refused actions were neither sent nor kept for
    // later.
    EXPECT_EQ(world.daemon.categorySets.size(), 1u);
    // Cancelled: tiles from config.json, nothing posted, nothing shown.
    world.daemon.answerAdmin(app::AdminError::userCancelled());
    EXPECT_EQ(world.tileState(), "");
    EXPECT_TRUE(world.model->errorText().isEmpty());
    EXPECT_TRUE(world.systemNotifications.posted.empty());
    EXPECT_TRUE(world.sink.shown.empty());
    EXPECT_TRUE(world.model->controlsEnabled());
    // Failed: the reason is shown.
    world.model->toggleTile(ProtectionTile::adultContent);
    world.daemon.answerAck(ScriptedDaemon::unreachable());
    world.daemon.answerAdmin(app::AdminError::scriptExecutionFailed("helper: bad input"));
    EXPECT_FALSE(world.model->errorText().isEmpty());
    EXPECT_TRUE(world.systemNotifications.posted.empty());
    // Accepted: as a daemon success.
    world.model->toggleTile(ProtectionTile::adultContent);
    world.daemon.answerAck(ScriptedDaemon::unreachable());
    world.daemon.answerAdmin(std::nullopt);
    // A single post after three attempts, which belongs to the accepted one.
    EXPECT_EQ(world.systemNotifications.posted, std::vector<std::string>{categoriesChanged});
    EXPECT_EQ(world.sink.shown.size(), 1u);
    EXPECT_EQ(world.tileState(), "adultContent");
}

// A tile change waiting behind a blocklists-screen send at the administrator
// prompt, then replaced by a newer set from that screen: the tiles come back
// at once from config.json instead of staying disabled.
TEST(HomeTilesTest, TileChangeReplacedWhileWaitingEndsAndRereadsTheTiles) {
    TilesWorld world({"adultContent"});
    std::vector<std::string> screenOutcomes;
    // Calls the controller directly, as a second user of it, so the tiles model takes no part in
    // these sends.
    auto fromScreen = [&](QStringList keys) {
        world.apply->apply(keys, [&](const CategoryApplyController::Outcome& outcome) {
            screenOutcomes.push_back(outcome.succeeded ? "sent" : outcome.cancelled ? "cancelled" : "failed");
        });
    };
    fromScreen({"adultContent", "gambling"});
    // Moves the first send on to the administrator prompt. It stays open there, which makes the
    // following tile change wait.
    world.daemon.answerAck(ScriptedDaemon::unreachable());
    ASSERT_EQ(world.daemon.admin.size(), 1u);
    world.model->toggleTile(ProtectionTile::drugs);
    EXPECT_TRUE(world.model->isApplyingChanges());
    EXPECT_TRUE(world.apply->hasPending());
    fromScreen({"adultContent", "gambling", "malware"});
    EXPECT_FALSE(world.model->isApplyingChanges());
    EXPECT_TRUE(world.model->controlsEnabled());
    // The drugs tile is off again although the daemon was not asked about it. Being replaced
    // counts as neither success nor failure, so no text is shown.
    EXPECT_EQ(world.tileState(), "adultContent");
    EXPECT_TRUE(world.model->errorText().isEmpty());
    // The screen's sends each end once; the replacing set is the one that goes out.
    world.daemon.answerAdmin(std::nullopt);
    // The first set and the replacing set. The tile's own set was dropped while it waited and does
    // not appear.
    ASSERT_EQ(world.daemon.categorySets.size(), 2u);
    EXPECT_EQ(world.daemon.categorySets.back(), QStringList({"adultContent", "gambling", "malware"}));
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_EQ(screenOutcomes, (std::vector<std::string>{"sent", "sent"}));
    EXPECT_FALSE(world.apply->isApplying());
}

TEST(HomeTilesTest, ParentalLockRefusesTaps) {
    TilesWorld world;
    int changes = 0;
    QObject::connect(world.model.get(), &HomeTilesModel::controlsEnabledChanged, [&] { ++changes; });
    world.lock.enabled = true;
    world.lock.locked = true;
    // Both fields are set before the signal, because the model reads the lock again when it is
    // told of a change. One signal must give one change of controlsEnabled.
    emit world.lock.isLockedChanged();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(world.model->controlsEnabled());
    world.model->toggleTile(ProtectionTile::drugs);
    world.model->setLevel(1, ProtectionTile::gambling);
    EXPECT_TRUE(world.daemon.sent.empty());
}

// A daemon that takes the request and never answers: the client's deadline
// ends the call and the tiles come back.
TEST(HomeTilesTest, DaemonThatNeverAnswersEndsAtTheDeadline) {
    TilesWorld world({"drugs"});
    // The handler returns no value, so the server accepts the request and leaves it unanswered. A
    // refused connection would end the call early and test something else.
    ferrow::test::ScriptedRpcServer server(world.dir.path() / "silent.sock",
                                           [](const std::string&, const nlohmann::json&) { return std::nullopt; });
    // The client takes its time from the test clock, so the deadline passes when the test moves
    // that clock and not after a real wait.
    app::DaemonClient client(world.dir.path() / "silent.sock", world.clock, world.log.logger);
    CategoryApplyController::Services services;
    services.setEnabledCategories = [&](const QStringList& keys, auto done) {
        client.setEnabledCategories(keys, std::nullopt, std::nullopt, std::move(done));
    };
    CategoryApplyController apply(services, &world.systemNotifications, world.log.logger);
    HomeTilesModel model({*world.config, *world.prefs.preferences, apply, world.version.get(), nullptr, nullptr, nullptr},
                         world.log.logger);
    model.toggleTile(ProtectionTile::adultContent);
    // The clock may not move before the request has arrived, or the jump could come before there
    // is a call for the deadline to end.
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    EXPECT_EQ(server.requests()[0]["method"], "setEnabledCategories:presetId:pin:reply:");
    EXPECT_TRUE(model.isApplyingChanges());
    // Moves past the deadline in one step. The result still travels through the event loop, so the
    // next line spins until it has arrived.
    world.clock.advance(30s);
    ASSERT_TRUE(test::spinUntil([&] { return !model.isApplyingChanges(); }));
    // The tapped tile is gone and the stored one is back, as after a refusal.
    EXPECT_EQ(model.enabledTiles(), (std::set<ProtectionTile::Value>{ProtectionTile::drugs}));
    EXPECT_FALSE(model.errorText().isEmpty());
    EXPECT_TRUE(world.systemNotifications.posted.empty());
}

// The tiles while they block (filtering on, the extension ready).
TEST(HomeTilesTest, TilesForTheScreen) {
    TilesWorld world({"adsTrackersNormal", "facebook"});
    test::protection::FakeBlocklistManager blocklist;
    blocklist.enabled = true;
    HomeTilesModel model({*world.config, *world.prefs.preferences, *world.apply, world.version.get(), nullptr, nullptr,
                          nullptr, &blocklist},
                         world.log.logger);
    // Badges read differently while the tiles do not block, so the wording below is meaningful
    // only if this holds.
    ASSERT_TRUE(model.isBlocking());
    const auto tiles = model.tiles();
    ASSERT_EQ(tiles.size(), 6);
    // Tiles are found by their fixed position, here and in later tests: threats 0, ads 2, social
    // 3, gambling 4 and drugs 5.
    const auto ads = tiles[2].toMap();
    EXPECT_EQ(ads["key"].toString().toStdString(), "adsAndTracking");
    EXPECT_EQ(ads["title"].toString().toStdString(), "Ads & Tracking");
    EXPECT_EQ(ads["level"].toInt(), 1);
    // The level is an index into these names, so level 1 is "Normal", which is also the badge text
    // checked below.
    EXPECT_EQ(ads["levelNames"].toStringList(), QStringList({"Light", "Normal", "Pro", "Pro++", "Ultimate"}));
    EXPECT_EQ(ads["colorLight"].toString().toStdString(), "#e68c33");
    EXPECT_EQ(ads["colorDark"].toString().toStdString(), "#b36626");
    const auto social = tiles[3].toMap();
    EXPECT_EQ(social["selectAll"].toString().toStdString(), "partial");
    EXPECT_EQ(social["selectedCount"].toInt(), 1);
    EXPECT_EQ(social["totalCount"].toInt(), 5);
    EXPECT_EQ(social["badgeText"].toString().toStdString(), "Blocking 1/5");
    EXPECT_EQ(social["accessibleLabel"].toString().toStdString(), "Social Media, enabled, Blocking 1/5");
    EXPECT_EQ(ads["badgeText"].toString().toStdString(), "Normal");
    EXPECT_EQ(tiles[0].toMap()["badgeText"].toString().toStdString(), "Off");
    EXPECT_EQ(tiles[4].toMap()["accessibleLabel"].toString().toStdString(), "Gambling, disabled");
    EXPECT_EQ(tiles[0].toMap()["selectAll"].toString().toStdString(), "");
    // A tile that is off has the level -1 and not 0, since 0 is a real choice, the first level.
    // Likewise an empty selectAll means that the tile has no such state.
    EXPECT_EQ(tiles[0].toMap()["level"].toInt(), -1);
}

TEST(HomeTilesTest, StatusCardAndTrustedNote) {
    using S = app::BlocklistDownloadStatus;
    struct Case {
        // The expected text joins symbol, title, subtitle and colour with bars. The checking state
        // has no subtitle, which gives two bars in a row.
        std::set<std::string> enabled;
        bool filtering;
        S download;
        std::string expected;
        // The DNS proxy extension: installed or running; its status known.
        bool extensionReady = true;
        bool extensionKnown = true;
    };
    // The rows fix which reason wins when several apply: first filtering switched off, then no
    // tile on, then the extension, then the download. With filtering off and no tile on the card
    // says to click Enable, and an unavailable extension hides a running download.
    const std::vector<Case> cases = {
        {{}, true, S::ready(), "shield.slash|Protection Paused|Enable tiles below to protect your device|amber"},
        // Tiles on, filtering off: the tiles are not the way back.
        {{"drugs"}, false, S::ready(), "shield.slash|Protection Paused|Click Enable to resume protection|amber"},
        {{}, false, S::ready(), "shield.slash|Protection Paused|Click Enable to resume protection|amber"},
        {{"drugs", "adultContent", "gambling"}, true, S::ready(), "checkmark.shield.fill|You are protected|3 protections active|sage"},
        {{"drugs"}, true, S::downloading(0),
         "arrow.down.circle|Protection starting|Downloading the blocklist. Blocking begins when it completes.|amber"},
        {{"drugs"}, true, S::failed("server", "x"),
         "arrow.down.circle|Protection starting|The blocklist download failed. Ferrow keeps retrying.|amber"},
        {{"drugs"}, true, S::waitingForNetwork(),
         "arrow.down.circle|Protection starting|Waiting for internet to download the blocklist.|amber"},
        {{}, true, S::waitingForNetwork(), "shield.slash|Protection Paused|Enable tiles below to protect your device|amber"},
        // Before the extension's first check: what the status bar says too.
        {{"drugs"}, true, S::ready(), "shield|Checking...||secondary", false, false},
        {{"drugs"}, true, S::downloading(0), "shield|Checking...||secondary", false, false},
        {{"drugs"}, false, S::ready(), "shield.slash|Protection Paused|Click Enable to resume protection|amber", false,
         false},
        {{}, true, S::ready(), "shield.slash|Protection Paused|Enable tiles below to protect your device|amber", false,
         false},
        // Checked and not ready, not failed (`unknown` after the check): unavailable, not paused.
        {{"drugs"}, true, S::ready(),
         "exclamationmark.triangle.fill|Protection Unavailable|The state of the DNS proxy could not be read. Repair "
         "it in Settings.|amber",
         false, true},
        {{"drugs"}, true, S::downloading(0),
         "exclamationmark.triangle.fill|Protection Unavailable|The state of the DNS proxy could not be read. Repair "
         "it in Settings.|amber",
         false, true},
    };
    for (const auto& c : cases) {
        TilesWorld world(c.enabled);
        test::protection::FakeBlocklistManager blocklist;
        test::protection::FakeUpdateService updates;
        test::protection::FakeWiFiDetector wifi;
        blocklist.enabled = c.filtering;
        updates.status = c.download;
        HomeTilesModel model({*world.config, *world.prefs.preferences, *world.apply, world.version.get(), nullptr,
                              nullptr, nullptr, &blocklist, &updates, &wifi, nullptr},
                             world.log.logger);
        // Just the two flags are passed, with no failure and no status. That is why the
        // unavailable rows expect the general text about a state that could not be read.
        model.setExtensionState(c.extensionReady, c.extensionKnown);
        EXPECT_EQ(model.isCheckingProtection(), c.expected.find("Checking") != std::string::npos);
        const std::string status = model.statusSymbol().toStdString() + "|" + model.statusTitle().toStdString() + "|" +
                                   model.statusSubtitle().toStdString() + "|" + model.statusColor().toStdString();
        EXPECT_EQ(status, c.expected);
        // The card does not look at a trusted network (kept as designed).
        wifi.setTrusted(true, QString("Home"));
        EXPECT_EQ(model.trustedNetworkNote().toStdString(), "Filtering disabled on Home");
        // Cuts the title out from between the first two bars. In "shield|Checking...||secondary"
        // they are at 6 and 18, so 11 characters are taken from position 7: "Checking...".
        EXPECT_EQ(model.statusTitle().toStdString(), status.substr(status.find('|') + 1, status.find('|', status.find('|') + 1) - status.find('|') - 1));
        // A trusted network without a known name gets the general wording in place of an empty
        // gap.
        wifi.setTrusted(true, std::nullopt);
        EXPECT_EQ(model.trustedNetworkNote().toStdString(), "Filtering disabled on trusted network");
    }
}

// The card's reason follows the extension's, and the tiles' ticks are green
// only while the tiles block: not under a pause (the user's or a failure's),
// before the extension's first check, or before the first blocklist. An on
// tile's badge says "Blocking" only then, and otherwise why it does not.
TEST(HomeTilesTest, TheReasonAndTheTicksFollowWhatProtects) {
    using S = app::BlocklistDownloadStatus;
    using app::ExtensionStatus;
    // Each row pairs the card with the drugs tile, which is on throughout. What changes is whether
    // it blocks, and the badge has to give the reason when it does not.
    struct Case {
        const char* name;
        bool filtering;
        S download;
        bool ready, known;
        ExtensionStatus extension;
        std::string expected;  // title|subtitle|colour
        bool blocking;
        const char* badge;  // the drugs tile's
    } cases[] = {
        {"protecting", true, S::ready(), true, true, ExtensionStatus::Kind::running,
         "You are protected|1 protections active|sage", true, "Blocking"},
        {"paused by the user", false, S::ready(), true, true, ExtensionStatus::Kind::installed,
         "Protection Paused|Click Enable to resume protection|amber", false, "Paused"},
        {"first blocklist", true, S::downloading(0.5), true, true, ExtensionStatus::Kind::running,
         "Protection starting|Downloading the blocklist. Blocking begins when it completes.|amber", false, "Starting"},
        {"checking", true, S::ready(), false, false, ExtensionStatus::Kind::unknown, "Checking...||secondary", false,
         "Checking..."},
        {"not running", true, S::ready(), false, true, ExtensionStatus::notRunning(),
         "Protection Unavailable|The DNS proxy is not running. Repair it in Settings.|red", false, "Not blocking"},
        {"not answering", true, S::ready(), false, true, ExtensionStatus::notAnswering(),
         "Protection Unavailable|The DNS proxy is not answering. Repair it in Settings.|red", false, "Not blocking"},
        {"not installed", true, S::ready(), false, true, ExtensionStatus::Kind::notInstalled,
         "Protection Unavailable|The DNS proxy is not installed. Repair it in Settings.|red", false, "Not blocking"},
        // Paused and not installed: the bar's button repairs, so the card does not say Enable.
        {"not installed, paused", false, S::ready(), false, true, ExtensionStatus::Kind::notInstalled,
         "Protection Paused|The DNS proxy is not installed. Repair it in Settings.|amber", false, "Paused"},
        {"waiting for approval", true, S::ready(), false, true, ExtensionStatus::Kind::pendingApproval,
         "Protection Unavailable|The DNS proxy waits for an administrator's approval.|amber", false, "Not blocking"},
    };
    // A failed extension turns the card red while filtering is on. Waiting for approval stays
    // amber, and so does a pause, even if the extension is missing as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TilesWorld world({"drugs"});
        test::protection::FakeBlocklistManager blocklist;
        test::protection::FakeUpdateService updates;
        blocklist.enabled = c.filtering;
        updates.status = c.download;
        HomeTilesModel model({*world.config, *world.prefs.preferences, *world.apply, world.version.get(), nullptr,
                              nullptr, nullptr, &blocklist, &updates, nullptr, nullptr},
                             world.log.logger);
        // The failed flag is worked out from the status kind by the same function that the app
        // code offers, so a row cannot claim a mix of flag and kind that contradicts it.
        model.setExtensionState(c.ready, c.known, app::ProtectionState::isExtensionFailed(c.extension.kind()),
                                c.extension);
        EXPECT_EQ(model.statusTitle().toStdString() + "|" + model.statusSubtitle().toStdString() + "|" +
                      model.statusColor().toStdString(),
                  c.expected);
        EXPECT_EQ(model.isBlocking(), c.blocking);
        const QVariantMap drugs = model.tiles()[5].toMap();
        EXPECT_EQ(drugs["badgeText"].toString().toStdString(), c.badge);
        // The kind follows blocking and not the tile's switch: this tile is on in each row, yet
        // its badge is "off" wherever it does not block.
        EXPECT_EQ(drugs["badgeKind"].toString().toStdString(), c.blocking ? "on" : "off");
    }
}

// A level's name and the social count give way to the same word while the
// tiles do not block, in the badge and the label alike, and the tiles are
// drawn again when the status changes it, and back.
TEST(HomeTilesTest, LevelsAndCountsGiveWayWhileTheTilesDoNotBlock) {
    TilesWorld world({"drugs", "adsTrackersNormal", "facebook"});
    test::protection::FakeBlocklistManager blocklist;
    blocklist.enabled = true;
    HomeTilesModel model({*world.config, *world.prefs.preferences, *world.apply, world.version.get(), nullptr,
                          nullptr, nullptr, &blocklist},
                         world.log.logger);
    // Collects the ads badge and the social tile's badge, kind and label in one string, so a
    // change that reaches some of them but not the others is noticed.
    auto badges = [&] {
        const auto tiles = model.tiles();
        auto text = [&](int i, const char* key) { return tiles[i].toMap()[key].toString().toStdString(); };
        return text(2, "badgeText") + "|" + text(3, "badgeText") + "|" + text(3, "badgeKind") + "|" +
               text(3, "accessibleLabel");
    };
    const std::string blocking = "Normal|Blocking 1/5|partial|Social Media, enabled, Blocking 1/5";
    ASSERT_EQ(badges(), blocking);
    int redraws = 0;
    QObject::connect(&model, &HomeTilesModel::tilesChanged, [&] { ++redraws; });
    // Pausing turns the partial kind into "off" and removes the count from the social label. The
    // ads label keeps its level name and adds the reason after it.
    blocklist.set(false);
    EXPECT_EQ(badges(), "Paused|Paused|off|Social Media, enabled, Paused");
    EXPECT_EQ(model.tiles()[2].toMap()["accessibleLabel"].toString().toStdString(),
              "Ads & Tracking, enabled, Normal, Paused");
    EXPECT_EQ(redraws, 1);
    blocklist.set(true);
    model.setExtensionState(false, true, true, app::ExtensionStatus::notRunning());
    EXPECT_EQ(badges(), "Not blocking|Not blocking|off|Social Media, enabled, Not blocking");
    // The count runs on from the pause: one for pausing, one for resuming, one for the failed
    // extension.
    EXPECT_EQ(redraws, 3);
    // Leaving out the last two arguments also clears the failure and its reason, so the texts
    // return exactly to those at the start.
    model.setExtensionState(true, true);
    EXPECT_EQ(badges(), blocking);
    EXPECT_EQ(redraws, 4);
}

// A request to focus the social section lives in the navigation object until something takes it.
// When the home screen appears again, a request left there must go, or it would act on a later
// visit.
TEST(HomeTilesTest, AppearingDropsAPendingFocusAndTheGearAsksForSocial) {
    TilesWorld world;
    app::BlocklistsNavigation navigation;
    HomeTilesModel model({*world.config, *world.prefs.preferences, *world.apply, world.version.get(), nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, &navigation},
                         world.log.logger);
    model.chooseSocialNetworks();
    EXPECT_EQ(navigation.pendingFocusName().toStdString(), "socialMedia");
    model.screenAppeared();
    EXPECT_FALSE(navigation.pendingFocus());
}

// Paused under the parental lock, the bar's Enable is greyed until the
// settings are unlocked: the card says what the user can do, and says it
// again as the lock comes and goes.
TEST(HomeTilesTest, APausedCardUnderTheLockSaysToUnlockFirst) {
    struct Case {
        const char* name;
        bool enabled, locked;
        const char* subtitle;
    } cases[] = {
        {"no parental control", false, false, "Click Enable to resume protection"},
        {"unlocked", true, false, "Click Enable to resume protection"},
        {"locked", true, true, "Unlock the settings with your PIN, then click Enable to resume protection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TilesWorld world({"drugs"});
        test::protection::FakeBlocklistManager blocklist;
        // A lock of its own for this model. The one inside the world belongs to the world's model
        // and stays untouched.
        FakeLock lock;
        blocklist.enabled = false;
        HomeTilesModel model({*world.config, *world.prefs.preferences, *world.apply, world.version.get(), &lock,
                              nullptr, nullptr, &blocklist},
                             world.log.logger);
        // Ready and known, so the extension gives no reason of its own and the subtitle depends on
        // the pause and the lock alone.
        model.setExtensionState(true, true);
        int changes = 0;
        QObject::connect(&model, &HomeTilesModel::statusChanged, [&] { ++changes; });
        lock.enabled = c.enabled;
        lock.locked = c.locked;
        // The lock's fields were set directly, so both signals are sent by hand. They are sent in
        // the unchanged first row too, where the card must still announce itself.
        emit lock.isEnabledChanged();
        emit lock.isLockedChanged();
        // A lower bound, because two signals were sent and how many announcements they lead to is
        // left open.
        EXPECT_GE(changes, 1);
        EXPECT_EQ(model.statusTitle().toStdString(), "Protection Paused");
        EXPECT_EQ(model.statusSubtitle().toStdString(), c.subtitle);
        // Protection on: the lock changes nothing of the card.
        blocklist.set(true);
        EXPECT_EQ(model.statusSubtitle().toStdString(), "1 protections active");
    }
}
