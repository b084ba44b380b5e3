/*
 * Checks how the exceptions list decides which bundles are on, how it reads its files and how it
 * behaves around daemon calls. The fixture gives the model call functions that do no work but
 * queue their callbacks, so a test decides when the daemon answers, with what, and in which order.
 * A load's request reaches the queue once the event loop has run, while a switch change and the
 * read-back after a failed one are queued at once. Catalogue and format tests write real files
 * into a temporary folder instead, and the last test drives the one-time note against a
 * preferences store.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <deque>

#include "app/core/protection/ExceptionsModel.h"
#include "app/core/protection/ExceptionsNoteRule.h"
#include "shared/SharedConfig.h"
#include "support/AppFakes.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/GermanTexts.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"
#include "support/TestLogger.h"

namespace ferrow::app {
namespace {

using test::spinUntil;

// Both lists have the same type, so the order matters: opted-out ids come first, opted-in ids
// second.
ExceptionPreferences prefs(std::initializer_list<const char*> out, std::initializer_list<const char*> in) {
    ExceptionPreferences p;
    for (const char* id : out) p.optedOut.insert(QString::fromLatin1(id));
    for (const char* id : in) p.optedIn.insert(QString::fromLatin1(id));
    return p;
}

TEST(ExceptionsModelRulesTest, EffectiveStateAndLocalChanges) {
    shared::ExceptionBundle on;
    on.id = "on";
    on.defaultEnabled = true;
    // Copied from the first bundle so that the two differ in nothing but id and default, and a
    // differing result can come from nothing else.
    shared::ExceptionBundle off = on;
    off.id = "off";
    off.defaultEnabled = false;
    struct State {
        ExceptionPreferences choices;
        bool on, off;
    };
    // With no choices each bundle follows its default, giving on and off. An opt-out turns the
    // default-on bundle off, an opt-in turns the default-off one on, and an id in both sets counts
    // as opted out.
    const std::vector<State> states = {
        {prefs({}, {}), true, false},
        {prefs({"on"}, {}), false, false},
        {prefs({}, {"off"}), true, true},
        {prefs({"on", "off"}, {"on", "off"}), false, false},  // both sets: off
    };
    for (const State& s : states) {
        EXPECT_EQ(ExceptionsModel::isEnabled(on, s.choices), s.on);
        EXPECT_EQ(ExceptionsModel::isEnabled(off, s.choices), s.off);
    }
    struct Change {
        ExceptionPreferences before;
        const char* id;
        bool enabled, defaultEnabled;
        ExceptionPreferences after;
    };
    // A choice equal to the default is stored as no entry at all: switching "on" back on empties
    // the opt-out set and adds nothing to the opt-in set. Row four keeps the unrelated "x", and
    // row five starts with the id in both sets and must end with it in the opt-out set alone.
    const std::vector<Change> changes = {
        {prefs({}, {}), "on", false, true, prefs({"on"}, {})},
        {prefs({"on"}, {}), "on", true, true, prefs({}, {})},
        {prefs({}, {}), "off", true, false, prefs({}, {"off"})},
        {prefs({"x"}, {"off"}), "off", false, false, prefs({"x"}, {})},
        {prefs({"on"}, {"on"}), "on", false, true, prefs({"on"}, {})},
    };
    for (const Change& c : changes) {
        EXPECT_EQ(ExceptionsModel::applyLocalChange(c.before, QString::fromLatin1(c.id), c.enabled, c.defaultEnabled),
                  c.after)
            << c.id;
    }
}

struct ExceptionsModelTest : ::testing::Test {
    // Holds the arguments of one switch request with its callback, so a test can inspect what was
    // sent and answer it later as a success or a failure.
    struct SetCall {
        QString id;
        bool enabled, defaultEnabled;
        std::function<void(DaemonAck)> done;
    };

    test::TempDir dir;
    test::FakeParentalLockManager lock;
    // Unanswered reads, oldest first. Two entries at once mean two overlapping loads, which a test
    // can then finish in the order it chooses.
    std::deque<std::function<void(DaemonResult<ExceptionPreferences>)>> gets;
    std::deque<SetCall> sets;
    // Declared last and so destroyed first, while the lock and the queues that its call functions
    // write to still exist.
    std::unique_ptr<ExceptionsModel> model;

    std::filesystem::path support() const { return dir.path(); }

    // Neither call function answers by itself. Until a test runs a queued callback, the model
    // stays in the state it has while waiting for the daemon.
    void SetUp() override {
        ExceptionsModel::Calls calls;
        calls.getExceptionPreferences = [this](auto done) { gets.push_back(done); };
        calls.setExceptionBundle = [this](const QString& id, bool enabled, bool defaultEnabled, auto done) {
            sets.push_back({id, enabled, defaultEnabled, done});
        };
        model = std::make_unique<ExceptionsModel>(support(), calls, lock);
    }

    // Runs one whole load. The event loop has to spin because load() does not queue its read
    // before returning. A failed ASSERT here leaves this helper but not the test that called it.
    void loadWith(DaemonResult<ExceptionPreferences> answer) {
        model->load();
        ASSERT_TRUE(spinUntil([&] { return !gets.empty(); }));
        auto done = gets.front();
        // Taken off the queue before it runs, so a read requested from inside the callback would
        // be the only entry left.
        gets.pop_front();
        done(answer);
    }
    // Works out the state as the rules do, from the model's current catalogue and choices. An id
    // missing from the catalogue gives false, the same answer as a bundle that is switched off.
    bool enabled(const QString& id) const {
        for (const auto& bundle : model->catalog().bundles) {
            if (QString::fromStdString(bundle.id) == id) return ExceptionsModel::isEnabled(bundle, model->choices());
        }
        return false;
    }
};

TEST_F(ExceptionsModelTest, FormatNoteMatrix) {
    struct Case {
        int configured;
        const char* status;  // nullptr: no file
        bool filtersWithV4;
    };
    // The result is true in one row, where the configured format and the format reported as loaded
    // are both the number 4. A missing file, unreadable JSON, a string in place of the number, or
    // a 4 on one side alone gives false.
    const std::vector<Case> cases = {
        {3, nullptr, false}, {3, R"({"blocklistFormatLoaded": 3})", false},
        {3, R"({"blocklistFormatLoaded": 4})", false}, {3, "not json", false},
        {4, nullptr, false}, {4, R"({"blocklistFormatLoaded": 3})", false},
        {4, R"({"blocklistFormatLoaded": 4, "isPaused": true, "timestamp": "2001-01-01T00:00:00Z"})", true},
        {4, "{\"blocklistFormatLoaded\": \"four\"}", false},
    };
    for (const Case& c : cases) {
        // A new folder for each row, because the rows without a status file would otherwise find
        // the one written by the row before.
        test::TempDir folder;
        shared::SharedConfig config(folder.path(), test::TestLogger().logger);
        // readFiles() is given nothing but the folder, so the configured version has to reach it
        // through the configuration stored there.
        config.update([&](shared::SharedConfig::Config& value) { value.blocklistFormatVersion = c.configured; });
        if (c.status) test::writeText(folder.path() / "proxy-status.json", c.status);
        EXPECT_EQ(ExceptionsModel::readFiles(folder.path()).filtersWithV4, c.filtersWithV4)
            << c.configured << " " << (c.status ? c.status : "none");
    }
}

TEST_F(ExceptionsModelTest, InvalidCatalogueGivesTheSeed) {
    const auto& seed = shared::ExceptionCatalog::builtInSeed();
    // Three ways to be invalid: JSON that breaks off, a version other than 1, and a bundle with an
    // unacceptable id. In each case the whole built-in list is used, with nothing kept from the
    // file.
    for (const char* text : {"{", R"({"version": 2, "bundles": []})", R"({"version": 1, "bundles": [{"id": "Bad!"}]})"}) {
        test::writeText(support() / "exceptions.json", text);
        EXPECT_EQ(ExceptionsModel::readFiles(support()).catalog, seed) << text;
    }
    std::filesystem::remove(support() / "exceptions.json");
    EXPECT_EQ(ExceptionsModel::readFiles(support()).catalog, seed);
    test::writeText(support() / "exceptions.json",
                    R"({"version": 1, "bundles": [{"id": "demo", "title": "Demo", "defaultEnabled": false,
                        "domains": ["api.demo.example"]}]})");
    const auto catalog = ExceptionsModel::readFiles(support()).catalog;
    // One bundle, not the seed plus one: a valid file replaces the built-in list. ASSERT guards
    // the index on the next line.
    ASSERT_EQ(catalog.bundles.size(), 1u);
    EXPECT_EQ(catalog.bundles[0].id, "demo");
}

TEST_F(ExceptionsModelTest, FirstLoadFailureOffersRetry) {
    loadWith(DaemonClientError::connectionFailed());
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->hasLoadedPreferences());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Failed to connect to Ferrow daemon"));
    EXPECT_TRUE(model->showRetry());
    // The retry clears the error and reports loading straight away, before its request has even
    // reached the queue.
    model->retryLoad();
    EXPECT_TRUE(model->errorMessage().isEmpty());
    EXPECT_TRUE(model->isLoading());
    ASSERT_TRUE(spinUntil([&] { return !gets.empty(); }));
    gets.front()(prefs({"whatsapp"}, {}));
    EXPECT_TRUE(model->hasLoadedPreferences());
    EXPECT_FALSE(enabled(QStringLiteral("whatsapp")));
}

// A switch moves at once and the daemon's answer settles it later. On failure the model asks for
// the stored preferences again, and what it gets decides the switch.
TEST_F(ExceptionsModelTest, FailedCommitShowsTheTextAndReadsBack) {
    loadWith(prefs({}, {}));
    model->setBundle(QStringLiteral("meta-login"), false);
    EXPECT_FALSE(enabled(QStringLiteral("meta-login")));  // at once
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_FALSE(sets.front().enabled);
    EXPECT_TRUE(sets.front().defaultEnabled);
    sets.front().done(DaemonClientError::operationFailed(QStringLiteral("Unknown error")));
    sets.pop_front();
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Unknown error"));
    // The read-back is queued from inside the failure callback, so no spinning is needed here,
    // unlike after load().
    ASSERT_EQ(gets.size(), 1u);
    gets.front()(prefs({}, {}));  // the daemon still has it on
    gets.pop_front();
    EXPECT_TRUE(enabled(QStringLiteral("meta-login")));

    // The read-back fails as well: the switch goes back on its own.
    model->setBundle(QStringLiteral("whatsapp"), false);
    sets.front().done(DaemonClientError::replyDropped(QStringLiteral("connection closed")));
    sets.pop_front();
    gets.front()(DaemonClientError::connectionFailed());
    gets.pop_front();
    EXPECT_TRUE(enabled(QStringLiteral("whatsapp")));
    // The text is that of the failed change. The read-back's own connection error does not replace
    // it.
    EXPECT_EQ(model->errorMessage(), QStringLiteral("The Ferrow daemon did not reply: connection closed"));

    // A success stands without a read-back.
    model->setBundle(QStringLiteral("whatsapp"), false);
    EXPECT_TRUE(model->errorMessage().isEmpty());
    sets.front().done(std::monostate{});
    EXPECT_TRUE(gets.empty());
    EXPECT_FALSE(enabled(QStringLiteral("whatsapp")));
}

// A second visit starts from nothing read: its switches stay off until the
// daemon answers, the old error and the old open lists are gone, and a load
// left from an earlier visit changes nothing when it ends.
TEST_F(ExceptionsModelTest, EachVisitStartsFromTheFirstState) {
    test::writeText(support() / "exceptions.json",
                    R"({"version": 1, "bundles": [{"id": "demo", "title": "Demo", "defaultEnabled": false,
                        "domains": ["api.demo.example"]}]})");
    // The first visit is given everything that the second must not show: a catalogue from a file,
    // an opt-in, an open list and an error.
    loadWith(prefs({}, {"demo"}));
    model->toggleExpanded(QStringLiteral("demo"));
    model->setBundle(QStringLiteral("demo"), false);
    sets.front().done(DaemonClientError::operationFailed(QStringLiteral("Refused")));
    sets.pop_front();
    gets.front()(DaemonClientError::connectionFailed());
    gets.pop_front();
    ASSERT_FALSE(model->errorMessage().isEmpty());
    // With the file gone, a catalogue left from the first visit can be told from a new one: "demo"
    // against the built-in seed.
    std::filesystem::remove(support() / "exceptions.json");

    model->load();
    // These checks run directly after load(), with no spinning between, so the reset has to happen
    // inside the call itself.
    EXPECT_TRUE(model->isLoading());
    EXPECT_FALSE(model->hasLoadedPreferences());
    EXPECT_TRUE(model->errorMessage().isEmpty());
    EXPECT_FALSE(model->showRetry());
    EXPECT_EQ(model->catalog(), shared::ExceptionCatalog::builtInSeed());
    EXPECT_TRUE(model->choices().optedIn.isEmpty());
    for (const QVariant& row : model->bundleRows()) EXPECT_FALSE(row.toMap()[QStringLiteral("expanded")].toBool());

    // Reopened before the daemon answered: the first visit's answer is dropped.
    ASSERT_TRUE(spinUntil([&] { return gets.size() == 1; }));
    model->load();
    ASSERT_TRUE(spinUntil([&] { return gets.size() == 2; }));
    // The older request is answered first, with an opt-out that would show if it were accepted.
    // The model must still be loading afterwards, as the newer request is open.
    gets.front()(prefs({"whatsapp"}, {}));
    gets.pop_front();
    EXPECT_FALSE(model->hasLoadedPreferences());
    EXPECT_TRUE(model->isLoading());
    gets.front()(prefs({}, {}));
    gets.pop_front();
    EXPECT_TRUE(model->hasLoadedPreferences());
    EXPECT_FALSE(model->isLoading());
    // On by default and not opted out: the dropped answer has left no trace in the choices.
    EXPECT_TRUE(enabled(QStringLiteral("whatsapp")));
}

// Titles come from their key in the chosen language, notes under their
// English text; the title and note as written stand where there is none.
TEST_F(ExceptionsModelTest, TitlesFollowTheirKeys) {
    // The first entry is looked up by a title key and the second by the English note itself, which
    // are the two kinds of lookup tested below.
    test::GermanTexts german({{QStringLiteral("exception.metaLogin.title"), QStringLiteral("Mit Facebook anmelden")},
                              {QStringLiteral("WhatsApp's API endpoint, which also reports usage to Meta."),
                               QStringLiteral("Die API von WhatsApp, die auch die Nutzung an Meta meldet.")}});
    ASSERT_TRUE(german.error().empty()) << german.error();
    ExceptionsModel::Calls calls;
    calls.getExceptionPreferences = [this](auto done) { gets.push_back(done); };
    // A second model beside the fixture's own, which has no localizer. The texts object is
    // declared earlier and so outlives the pointer handed over here.
    ExceptionsModel localized(support(), calls, lock, &german.localizer());
    const auto& seed = shared::ExceptionCatalog::builtInSeed();
    ASSERT_GE(seed.bundles.size(), 2u);
    // The checks below use fixed positions in the seed, so its order is confirmed first. If the
    // list is reordered, these indexes have to follow.
    ASSERT_EQ(seed.bundles[1].titleKey, std::optional<std::string>("exception.metaLogin.title"));
    EXPECT_EQ(localized.displayTitle(seed.bundles[1]).toStdString(), "Mit Facebook anmelden");
    EXPECT_EQ(localized.bundleRows()[1].toMap()[QStringLiteral("title")].toString().toStdString(),
              "Mit Facebook anmelden");
    // A key without a text, no key, no localizer: the title as written.
    EXPECT_EQ(localized.displayTitle(seed.bundles[0]).toStdString(), seed.bundles[0].title);
    // The same bundle without its key: a German title exists for that key, so getting the written
    // title shows that the key drives the lookup.
    shared::ExceptionBundle bare = seed.bundles[1];
    bare.titleKey.reset();
    EXPECT_EQ(localized.displayTitle(bare).toStdString(), bare.title);
    EXPECT_EQ(model->displayTitle(seed.bundles[1]).toStdString(), seed.bundles[1].title);
    ASSERT_EQ(seed.bundles[2].id, "whatsapp");
    EXPECT_EQ(localized.bundleRows()[2].toMap()[QStringLiteral("note")].toString().toStdString(),
              "Die API von WhatsApp, die auch die Nutzung an Meta meldet.");
    EXPECT_EQ(localized.displayNote(seed.bundles[0]).toStdString(), *seed.bundles[0].note);
    EXPECT_EQ(model->displayNote(seed.bundles[2]).toStdString(), *seed.bundles[2].note);
    bare.note.reset();
    EXPECT_EQ(localized.displayNote(bare), QString());
}

TEST_F(ExceptionsModelTest, LockedChangesNothing) {
    loadWith(prefs({}, {}));
    lock.set(true, true);
    model->setBundle(QStringLiteral("whatsapp"), false);
    // The refusal comes before both effects of a change: nothing is queued for the daemon and the
    // switch does not move.
    EXPECT_TRUE(sets.empty());
    EXPECT_TRUE(enabled(QStringLiteral("whatsapp")));
    model->toggleExpanded(QStringLiteral("whatsapp"));  // the address list still opens
    EXPECT_TRUE(model->bundleRows()[2].toMap()[QStringLiteral("expanded")].toBool());
}

TEST(ExceptionsNoteRuleTest, ShownOnceForARelevantLevel) {
    struct Step {
        QStringList keys;
        bool shown;
    };
    test::TempPreferences store(R"({"exceptions_note_shown": "yes"})");  // not a Boolean: not shown yet
    // The steps share one store and depend on their order. The first has no relevant level and
    // leaves the note unused, the second shows it and marks it shown, and the last two are refused
    // because of that mark.
    const std::vector<Step> steps = {
        {{QStringLiteral("social")}, false},
        {{QStringLiteral("social"), QStringLiteral("adsTrackersUltimate")}, true},
        {{QStringLiteral("adsTrackersUltimate")}, false},
        {{QStringLiteral("adsTrackersProPlus")}, false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(ExceptionsNoteRule::shouldShow(step.keys, *store.preferences), step.shown)
            << step.keys.join(',').toStdString();
    }
    store.preferences->remove(QStringLiteral("exceptions_note_shown"));
    // The same key was refused in the last step. That it passes once the mark is removed shows
    // that the mark, not the level, was the reason.
    EXPECT_TRUE(ExceptionsNoteRule::shouldShow({QStringLiteral("adsTrackersProPlus")}, *store.preferences));
}

}  // namespace
}  // namespace ferrow::app
