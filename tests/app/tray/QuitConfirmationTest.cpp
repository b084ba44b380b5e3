/*
 * Checks what the quit question tells the user, from the protection state down to the text in the
 * message box. QuitQuestion turns state, set-up and trusted pause into a situation, and
 * MessageBoxQuitConfirmer asks a callback for that situation and shows the matching sentence. The
 * tests cover the English wording for each listed state, a box that stays open while the situation
 * changes, and the translations. Each box is ended with reject(), which stands for the user's "no"
 * and delivers the answer to the waiting callbacks.
 */
#include <gtest/gtest.h>

#include <QMessageBox>

#include "app/core/foundation/Localizer.h"
#include "app/ui/shell/MessageBoxQuitConfirmer.h"
#include "support/TempPreferences.h"

using ferrow::app::Localizer;
using ferrow::app::MessageBoxQuitConfirmer;
using ferrow::app::ProtectionState;
using ferrow::app::QuitQuestion;

namespace {

using Kind = ProtectionState::Kind;
using Situation = QuitQuestion::Situation;

// The tray changes only this second line of the box: without one, the tray icon is left out of
// what goes missing.
constexpr const char* untilWithTray =
    "Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi networks do not pause "
    "filtering.";
constexpr const char* untilWithoutTray =
    "Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not pause filtering.";

}  // namespace

// What quitting leaves, by the protection state the surfaces show when the
// question is asked: "stays on" only while protection is on.
TEST(QuitConfirmationTest, SaysWhatQuittingLeavesInEachState) {
    // Three inputs decide the situation. Unfinished set-up wins over paused, checking and
    // unavailable, but not over active: a proxy that already filters is reported as on. The
    // trusted-network flag splits paused in two, and failed and unavailable share one sentence.
    struct Case {
        const char* name;
        Kind state;
        bool setupCompleted;
        bool trustedPause;
        Situation situation;
        const char* leaves;
    } cases[] = {
        {"active", Kind::active, true, false, Situation::active,
         "Protection stays on: the DNS proxy and the content filter keep running as system services."},
        {"paused", Kind::paused, true, false, Situation::paused,
         "Protection stays paused: quitting does not switch it back on. Open Ferrow again to enable it."},
        {"paused on a trusted network", Kind::paused, true, true, Situation::trustedPause,
         "Quitting switches protection back on: a trusted Wi-Fi network pauses it only while Ferrow runs."},
        {"proxy stopped or not answering", Kind::failed, true, false, Situation::unavailable,
         "Protection is not working now, and quitting leaves it so. Open Ferrow again to repair it."},
        {"waiting for approval", Kind::unavailable, true, false, Situation::unavailable,
         "Protection is not working now, and quitting leaves it so. Open Ferrow again to repair it."},
        {"first check under way", Kind::checking, true, false, Situation::checking,
         "Ferrow has not finished checking protection. The DNS proxy and the content filter run as system services: "
         "quitting leaves them as they are."},
        {"not yet set up", Kind::paused, false, false, Situation::notSetUp,
         "Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it."},
        {"not yet set up, not checked", Kind::checking, false, false, Situation::notSetUp,
         "Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it."},
        {"not yet set up, activation waiting", Kind::unavailable, false, false, Situation::notSetUp,
         "Nothing protects this computer yet: Ferrow's set-up is not complete. Open Ferrow again to finish it."},
        // A set-up run again over a proxy that protects already.
        {"set-up under way, proxy on", Kind::active, false, false, Situation::active,
         "Protection stays on: the DNS proxy and the content filter keep running as system services."},
    };
    // Ten rows, each with and without a tray, make twenty boxes; the trace names the row that
    // failed.
    for (const Case& c : cases) {
        for (bool withTray : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (withTray ? ", with a tray" : ", without a tray"));
            // The mapping is checked apart from the box, so a failure shows whether the situation
            // or its wording is wrong.
            EXPECT_EQ(QuitQuestion::situation(c.state, c.setupCompleted, c.trustedPause), c.situation);
            // With no localizer the box shows the English source text, which the table's sentences
            // are compared with.
            MessageBoxQuitConfirmer confirmer(nullptr, withTray, [&c] {
                return QuitQuestion::situation(c.state, c.setupCompleted, c.trustedPause);
            });
            // Optional, so that "never answered" can be told from an answer of false.
            std::optional<bool> answer;
            confirmer.ask([&](bool quit) { answer = quit; });
            QMessageBox* box = confirmer.box();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text().toStdString(), c.leaves);
            EXPECT_EQ(box->informativeText().toStdString(), withTray ? untilWithTray : untilWithoutTray);
            // Guards the promise itself: "stays on" may appear for active alone, while the paused
            // sentence says "stays paused".
            EXPECT_EQ(box->text().contains("stays on"), c.situation == Situation::active);
            box->reject();
            // Read straight after reject(), with no event loop in between: the answer has to
            // arrive synchronously.
            ASSERT_TRUE(answer.has_value());
            EXPECT_FALSE(*answer);
        }
    }
}

// An open box follows the state: asked while paused, it says "stays on"
// once protection is switched on, and a second ask answers with it.
TEST(QuitConfirmationTest, AnOpenBoxSaysWhatQuittingLeavesNow) {
    // The callback holds this variable by reference, so each assignment below changes what the
    // confirmer reads next.
    Situation now = Situation::paused;
    MessageBoxQuitConfirmer confirmer(nullptr, true, [&now] { return now; });
    int answers = 0;
    confirmer.ask([&](bool) { ++answers; });
    QMessageBox* box = confirmer.box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), QuitQuestion::leaves(Situation::paused));
    now = Situation::active;
    // The open box is brought up to date by this call; the new value of `now` alone announces
    // nothing.
    confirmer.refresh();
    EXPECT_EQ(box->text().toStdString(), QuitQuestion::leaves(Situation::active));
    now = Situation::unavailable;
    // No refresh() comes before this, so ask() itself has to renew the text of the box already
    // open.
    confirmer.ask([&](bool) { ++answers; });
    EXPECT_EQ(confirmer.box(), box) << "one box";
    EXPECT_EQ(box->text().toStdString(), QuitQuestion::leaves(Situation::unavailable));
    box->reject();
    // One rejection answers both questions, the first caller's as well as the second's.
    EXPECT_EQ(answers, 2);
}

// Every state's sentence, and the box's other line, in each language of the
// catalogs: translated, and not another state's.
TEST(QuitConfirmationTest, EveryStateIsSaidInEveryLanguage) {
    // Written out by hand: a new situation is covered here only once it is added to this list.
    const Situation situations[] = {Situation::active,    Situation::paused,   Situation::trustedPause,
                                    Situation::unavailable, Situation::checking, Situation::notSetUp};
    ferrow::test::TempPreferences prefs;
    Localizer localizer{QString::fromLatin1(Localizer::defaultDirectory), prefs.log.logger};
    for (const char* language : {"ar", "de", "es", "zh-Hans"}) {
        SCOPED_TRACE(language);
        localizer.setLanguage(QString::fromLatin1(language));
        // Starts empty for each language, so sentences must differ within a language but are not
        // compared across languages.
        QSet<QString> said;
        for (Situation situation : situations) {
            SCOPED_TRACE(QuitQuestion::leaves(situation));
            MessageBoxQuitConfirmer confirmer(&localizer, true, [situation] { return situation; });
            confirmer.ask([](bool) {});
            QMessageBox* box = confirmer.box();
            ASSERT_NE(box, nullptr);
            // Text equal to the English source counts as untranslated. An empty text would pass
            // this comparison, which is why the next check is needed.
            EXPECT_NE(box->text(), QString::fromUtf8(QuitQuestion::leaves(situation)));
            EXPECT_FALSE(box->text().isEmpty());
            // The confirmer is built with a tray throughout, so this covers the with-tray line
            // only.
            EXPECT_NE(box->informativeText(), QString::fromUtf8(untilWithTray));
            // Catches a translation pasted under two situations, for example paused and
            // trustedPause reading alike, which would tell the user the wrong outcome.
            EXPECT_FALSE(said.contains(box->text())) << box->text().toStdString();
            said.insert(box->text());
            box->reject();
        }
    }
    localizer.setLanguage(QStringLiteral("en"));
}
