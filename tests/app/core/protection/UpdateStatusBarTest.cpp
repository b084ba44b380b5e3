/*
 * Drives an UpdateStatusStrip through its setters, or through scripted services, and checks the
 * mode, text and progress flag it reports. A manual clock stands in for real waiting, so the
 * three-second outcome and the refreshing of relative times can be tested to the millisecond.
 * Order matters: activity starts and then ends, and its end shows an outcome only if the strip had
 * appeared before the start. The early tests hold the wall time fixed while timers run; the later
 * ones derive it from the manual clock, so that ages grow as the clock advances.
 */
#include "app/core/protection/UpdateStatusStrip.h"

#include <gtest/gtest.h>

#include "app/core/foundation/ManualClock.h"
#include "app/core/protection/BlocklistUpdateService.h"

using ferrow::app::ManualClock;
using ferrow::app::UpdateStatusStrip;
using namespace std::chrono_literals;

namespace {

// Fixed, and in UTC, so that the ages in the expected texts are exact and no daylight-saving shift
// can come between a day and 86400 seconds.
const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// A strip that has already appeared, so activity started by a test can end in an outcome. Its wall
// time stays at `now`: advancing the clock runs timers but ages no text.
struct Strip {
    // Declared before the strip, which takes it in its initializer; members are built in this
    // order and destroyed in reverse.
    ManualClock clock;
    UpdateStatusStrip strip{clock, [] { return now; }};
    Strip() { strip.appear(); }
};

struct TextCase {
    // Also the suffix of the generated test's name, so GoogleTest needs it unique in its table and
    // made of letters, digits or underscores.
    const char* name;
    std::function<void(UpdateStatusStrip&)> set;
    const char* mode;
    const char* text;
    bool bar;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of TextCase;
// without it a failure would print the struct as raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class UpdateStatusBarTextTest : public testing::TestWithParam<TextCase> {};

// The strip is built directly and never appears: the texts for activity and times hold without it,
// and no case here ends an activity.
TEST_P(UpdateStatusBarTextTest, ShowsTheTextOfTheFirstRuleThatHolds) {
    const TextCase& c = GetParam();
    ManualClock clock;
    UpdateStatusStrip strip(clock, [] { return now; });
    c.set(strip);
    EXPECT_EQ(strip.mode(), c.mode);
    EXPECT_EQ(strip.text().toStdString(), c.text);
    EXPECT_EQ(strip.showsProgress(), c.bar);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateStatusBarTextTest,
    testing::Values(
        TextCase{"ready", [](UpdateStatusStrip&) {}, "idle", "Ready", false},
        TextCase{"blocklistDownload",
                 [](UpdateStatusStrip& s) {
                     s.setBlocklistDownloading(true);
                     // The percentage is cut, not rounded: 0.479 gives 47%, where rounding would
                     // give 48%.
                     s.setBlocklistProgress(0.479);
                 },
                 "busy", "Updating blocklist… 47%", true},
        TextCase{"blocklistDownloadWinsOverAppDownload",
                 [](UpdateStatusStrip& s) {
                     // The app download is set first, so the blocklist text wins by rule and not
                     // by having started earlier.
                     s.setAppDownloading(true);
                     s.setBlocklistDownloading(true);
                     // Full progress does not end the download; the strip stays busy at 100% until
                     // the downloading flag falls.
                     s.setBlocklistProgress(1.0);
                 },
                 "busy", "Updating blocklist… 100%", true},
        TextCase{"appDownload", [](UpdateStatusStrip& s) { s.setAppDownloading(true); }, "busy",
                 "Downloading app update...", false},
        TextCase{"bothChecking",
                 [](UpdateStatusStrip& s) {
                     s.setAppChecking(true);
                     s.setBlocklistChecking(true);
                 },
                 "busy", "Checking for updates...", false},
        TextCase{"updateTimeWins",
                 [](UpdateStatusStrip& s) {
                     s.setLastUpdateTime(now.addSecs(-3 * 3600));
                     // The check is the more recent of the two, one minute against three hours, so
                     // the update time wins by kind and not by age.
                     s.setLastCheckTime(now.addSecs(-60));
                 },
                 "idle", "Updated 3 hr. ago", false},
        TextCase{"checkTime", [](UpdateStatusStrip& s) { s.setLastCheckTime(now.addSecs(-5 * 60)); }, "idle",
                 "Checked 5 min. ago", false},
        TextCase{"checkTimeDays", [](UpdateStatusStrip& s) { s.setLastCheckTime(now.addDays(-3)); }, "idle",
                 "Checked 3 days ago", false}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// `start` must make the strip busy and `end` must finish that activity; `mode` and `text` are what
// is expected right after the end.
struct OutcomeCase {
    const char* name;
    std::function<void(UpdateStatusStrip&)> start;
    std::function<void(UpdateStatusStrip&)> end;
    const char* mode;
    const char* text;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class UpdateStatusBarOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

// "Up to date" only after an end without an error; a failed download or an
// aborted update shows its error instead, both for 3 s.
TEST_P(UpdateStatusBarOutcomeTest, ShowsTheOutcomeOfTheEndForThreeSeconds) {
    const OutcomeCase& c = GetParam();
    Strip s;
    c.start(s.strip);
    EXPECT_EQ(s.strip.mode(), "busy");
    c.end(s.strip);
    EXPECT_EQ(s.strip.mode(), c.mode);
    EXPECT_EQ(s.strip.text().toStdString(), c.text);
    // The two steps pin the limit: the outcome still stands at 2999 ms and is gone at 3000 ms.
    // With no update or check time set, the idle text is then "Ready".
    s.clock.advance(2999ms);
    EXPECT_EQ(s.strip.mode(), c.mode);
    s.clock.advance(1ms);
    EXPECT_EQ(s.strip.mode(), "idle");
    EXPECT_EQ(s.strip.text(), "Ready");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateStatusBarOutcomeTest,
    testing::Values(
        OutcomeCase{"blocklistCheckSucceeded", [](UpdateStatusStrip& s) { s.setBlocklistChecking(true); },
                    [](UpdateStatusStrip& s) { s.setBlocklistChecking(false); }, "success", "Up to date"},
        OutcomeCase{"appCheckSucceeded", [](UpdateStatusStrip& s) { s.setAppChecking(true); },
                    [](UpdateStatusStrip& s) { s.setAppChecking(false); }, "success", "Up to date"},
        OutcomeCase{"blocklistDownloadFailed",
                    [](UpdateStatusStrip& s) {
                        s.setBlocklistError({});
                        s.setBlocklistDownloading(true);
                    },
                    [](UpdateStatusStrip& s) {
                        // The error is in place before the flag falls, because the fall is the end
                        // at which the outcome is chosen; in the other order the strip would see
                        // an end without an error.
                        s.setBlocklistError("The blocklist download failed");
                        s.setBlocklistDownloading(false);
                    },
                    "error", "The blocklist download failed"},
        OutcomeCase{"appUpdateAborted", [](UpdateStatusStrip& s) { s.setAppDownloading(true); },
                    [](UpdateStatusStrip& s) {
                        s.setAppError("The update was aborted");
                        s.setAppDownloading(false);
                    },
                    "error", "The update was aborted"}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// The first end is at 0 s and the second at 2 s. Without the restart the success would be over at
// 3 s; instead it still shows at 4.999 s and goes at 5 s.
TEST(UpdateStatusBarTest, ASecondEndRestartsTheThreeSecondsAndHidesNewActivity) {
    Strip s;
    s.strip.setBlocklistChecking(true);
    s.strip.setBlocklistChecking(false);
    s.clock.advance(2s);
    s.strip.setAppChecking(true);
    // Activity during the success state stays behind the check mark.
    EXPECT_EQ(s.strip.mode(), "success");
    s.strip.setAppChecking(false);
    s.clock.advance(2999ms);
    EXPECT_EQ(s.strip.mode(), "success");
    s.clock.advance(1ms);
    EXPECT_EQ(s.strip.mode(), "idle");
}

// Built without the Strip helper, whose constructor would call appear() too early for this case.
// The check that follows starts and ends after appearing, which shows that only the earlier
// download is passed over.
TEST(UpdateStatusBarTest, ActivitySeenOnlyBeforeAppearingShowsNoOutcome) {
    ManualClock clock;
    UpdateStatusStrip strip(clock, [] { return now; });
    strip.setBlocklistDownloading(true);
    strip.appear();
    strip.setBlocklistDownloading(false);
    EXPECT_EQ(strip.mode(), "idle");
    EXPECT_FALSE(strip.showsOutcome());
    strip.setAppChecking(true);
    strip.setAppChecking(false);
    EXPECT_EQ(strip.mode(), "success");
}

namespace {

// A blocklist update service whose status the test sets.
class ScriptedBlocklistUpdates : public ferrow::app::BlocklistUpdateService {
public:
    using Status = ferrow::app::BlocklistDownloadStatus;
    Status downloadStatus() const override { return status; }
    void start() override {}
    // Reports completion at once and leaves the status alone; a test moves the status through
    // set().
    void triggerUpdate(bool, std::function<void()> done) override {
        if (done) done();
    }
    std::optional<QDateTime> lastUpdateTime() const override { return updated; }
    void set(Status next) {
        // Stored before the signal, so a listener that reads downloadStatus() in its slot gets the
        // new value.
        status = std::move(next);
        emit downloadStatusChanged();
    }
    Status status;
    // Assigning this emits nothing, so the test fills it in before handing the service to the
    // strip.
    std::optional<QDateTime> updated;
};

// An application update delegate as seen by the strip: its properties only.
class ScriptedAppUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDownloading MEMBER isDownloading NOTIFY changed)
    Q_PROPERTY(QString lastError MEMBER lastError NOTIFY changed)
public:
    // Assigning a MEMBER property's variable directly in C++ does not emit its NOTIFY signal, so
    // the test emits changed() after each set of assignments.
    bool isDownloading = false;
    QString lastError;
signals:
    void changed();
};

}  // namespace

// Through the services: a failed blocklist download and an aborted
// application update show their errors, a finished download "Up to date".
TEST(UpdateStatusBarTest, FollowsTheBlocklistServiceAndTheUpdateDelegate) {
    Strip s;
    ScriptedBlocklistUpdates blocklist;
    blocklist.updated = now.addSecs(-120);
    s.strip.setBlocklistService(&blocklist);
    EXPECT_EQ(s.strip.text(), "Updated 2 min. ago");
    blocklist.set(ScriptedBlocklistUpdates::Status::downloading(0.5));
    EXPECT_EQ(s.strip.text(), "Updating blocklist… 50%");
    // The second argument is the one shown to the user; the first does not appear in the text.
    blocklist.set(ScriptedBlocklistUpdates::Status::failed("network", "The server did not answer"));
    EXPECT_EQ(s.strip.mode(), "error");
    EXPECT_EQ(s.strip.text(), "The server did not answer");
    // Lets the error run out, so that the next download starts from idle. Its good end then reads
    // "Up to date", so the earlier failure is not carried over.
    s.clock.advance(3s);
    blocklist.set(ScriptedBlocklistUpdates::Status::downloading(0.9));
    blocklist.set(ScriptedBlocklistUpdates::Status::ready());
    EXPECT_EQ(s.strip.text(), "Up to date");
    // Needed before the app download: activity that starts while a success is showing stays
    // hidden, and the busy text expected below would not appear.
    s.clock.advance(3s);

    ScriptedAppUpdates app;
    s.strip.setAppUpdates(&app);
    app.isDownloading = true;
    emit app.changed();
    EXPECT_EQ(s.strip.text(), "Downloading app update...");
    // Both properties change before the single signal, so the strip learns of the end and its
    // error together.
    app.isDownloading = false;
    app.lastError = "The update was aborted";
    emit app.changed();
    EXPECT_EQ(s.strip.text(), "The update was aborted");
}

#include "UpdateStatusBarTest.moc"

namespace {

// A strip whose wall time is read off the manual clock, and the label a
// view would show: the text read at each displayChanged().
struct ShownStrip {
    ManualClock clock;
    // Comes after the clock it reads and before the strip, whose wall-time callback uses both.
    const ManualClock::TimePoint start = clock.now();
    UpdateStatusStrip strip{clock, [this] { return wall(); }};
    std::string label;
    int redraws = 0;
    int labelChanges = 0;
    ShownStrip() {
        strip.appear();
        QObject::connect(&strip, &UpdateStatusStrip::displayChanged, [this] {
            ++redraws;
            const std::string text = strip.text().toStdString();
            // Counted apart from redraws, so that a redraw to the same text shows up as a
            // difference between the two counters.
            if (text != label) ++labelChanges;
            label = text;
        });
        label = strip.text().toStdString();
    }
    // `now` plus the time the manual clock has moved since construction, so one advance() moves
    // timers and ages together.
    QDateTime wall() const {
        return now.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
    }
    void advance(std::chrono::milliseconds step) { clock.advance(step); }
};

}  // namespace

// The label moves as the clock does: each second under a minute, each
// minute under an hour, and so on, and is never redrawn to the same text.
TEST(UpdateStatusBarTest, RelativeTimeOnScreenReadsTheClockAsItMoves) {
    ShownStrip s;
    // The 400 ms carry through: after 26 s the age is 26.4 s and reads 26, and after 60 s it is
    // 60.4 s and reads one minute.
    s.strip.setLastUpdateTime(now.addMSecs(-400));
    s.strip.setOnScreen(true);
    EXPECT_EQ(s.label, "Updated 0 sec. ago");
    s.advance(26s);
    EXPECT_EQ(s.label, "Updated 26 sec. ago");
    s.advance(34s);
    EXPECT_EQ(s.label, "Updated 1 min. ago");
    // Drops the redraws caused by setting the strip up; from here on, each one must change the
    // label.
    s.redraws = s.labelChanges = 0;
    // Step by step through days: what the label shows is what the strip
    // would say at that moment.
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> walks[] = {
        {250ms, 2min}, {7s, 3h}, {10min, std::chrono::hours(24 * 40)}, {std::chrono::hours(7), std::chrono::hours(24 * 400)}};
    // Each limit counts from `now`, not from the end of the walk before. Steps grow with the unit
    // on show to keep the loops short, and 7 s and 7 h do not divide a minute or a day, so the
    // checks fall at shifting points within them.
    for (const auto& [step, until] : walks) {
        while (s.wall() < now.addMSecs(until.count())) {
            s.advance(step);
            ASSERT_EQ(s.label, s.strip.text().toStdString()) << "at " << now.msecsTo(s.wall()) << " ms";
        }
    }
    EXPECT_EQ(s.label, "Updated 1 yr. ago");
    EXPECT_EQ(s.redraws, s.labelChanges);
}

// Only a strip on screen that shows a time keeps a timer: none while hidden,
// busy, showing an outcome or with no time to show.
TEST(UpdateStatusBarTest, RelativeTimeRedrawsOnlyOnScreenAndIdle) {
    ShownStrip s;
    s.strip.setOnScreen(true);
    EXPECT_EQ(s.label, "Ready");
    EXPECT_FALSE(s.strip.isRefreshing());
    s.strip.setLastUpdateTime(now.addSecs(-12));
    EXPECT_TRUE(s.strip.isRefreshing());
    s.strip.setOnScreen(false);
    EXPECT_FALSE(s.strip.isRefreshing());
    // The wait is cancelled on the clock itself, not merely ignored when it fires.
    EXPECT_EQ(s.clock.pendingCount(), 0u);
    const int redraws = s.redraws;
    s.advance(10min);
    EXPECT_EQ(s.redraws, redraws);
    // Back on screen: the stale text is redrawn at once.
    s.strip.setOnScreen(true);
    // 12 s of age plus the 10 hidden minutes make 612 s, which reads as 10 minutes.
    EXPECT_EQ(s.label, "Updated 10 min. ago");
    EXPECT_TRUE(s.strip.isRefreshing());
    s.strip.setBlocklistChecking(true);
    EXPECT_FALSE(s.strip.isRefreshing());
    EXPECT_EQ(s.clock.pendingCount(), 0u);
    s.advance(2min);
    s.strip.setBlocklistChecking(false);
    EXPECT_EQ(s.label, "Up to date");
    EXPECT_FALSE(s.strip.isRefreshing());
    s.advance(3s);
    // 612 s, 2 min of checking and 3 s of outcome make 735 s, or 12 min 15 s. The next 57 s pass
    // 13 minutes, so the label moves only if the refresh resumed after the outcome.
    EXPECT_EQ(s.label, "Updated 12 min. ago");
    s.advance(57s);
    EXPECT_EQ(s.label, "Updated 13 min. ago");
}

// The wait ends exactly where the text reads otherwise, in the past and for
// a time ahead of the clock (a clock that runs late).
TEST(UpdateStatusBarTest, UntilRelativeChangesEndsWhereTheTextChanges) {
    // Milliseconds before `now`; negative values lie ahead of it. They sit on and around changes
    // of unit, such as 999 and 1'000, or 3'599'000 and 3'600'000 for the hour.
    const qint64 offsets[] = {0,         400,       999,        1000,        12'300,       59'500,
                              61'000,    3'599'000, 3'600'000,  84'600'000,  86'400'000,   172'800'500,
                              561'600'000, 2'419'200'000, 2'592'000'000, 31'449'600'000, 31'536'000'000,
                              -500,      -1'000,    -1'500,     -90'500,     -3'600'000,   -86'400'000,
                              -700'000'000, -2'600'000'000, -40'000'000'000};
    for (qint64 offset : offsets) {
        const QDateTime time = now.addMSecs(-offset);
        const auto wait = UpdateStatusStrip::untilRelativeChanges(time, now).count();
        // Asserted first, since a wait of zero or less has no last millisecond at which the old
        // text could still be checked.
        ASSERT_GT(wait, 0) << offset;
        const QString text = UpdateStatusStrip::relative(time, now);
        EXPECT_EQ(UpdateStatusStrip::relative(time, now.addMSecs(wait - 1)), text) << offset;
        EXPECT_NE(UpdateStatusStrip::relative(time, now.addMSecs(wait)), text) << offset;
    }
    // An age of 12.3 s turns to 13 s after 700 ms; likewise 61 s reaches two minutes after 59 s,
    // and three days and one hour reach four days after 23 h.
    EXPECT_EQ(UpdateStatusStrip::untilRelativeChanges(now.addMSecs(-12'300), now), 700ms);
    EXPECT_EQ(UpdateStatusStrip::untilRelativeChanges(now.addSecs(-61), now), 59s);
    EXPECT_EQ(UpdateStatusStrip::untilRelativeChanges(now.addSecs(-3 * 86400 - 3600), now), 23h);
}
