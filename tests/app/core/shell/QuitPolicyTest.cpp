/*
 * Checks what the application answers when it is asked to quit, one table row per situation. A row
 * fills the policy's inputs and names the expected reply, three follow-up flags and log line; a
 * single parameterised body runs the decision and compares the fields one by one. Together the
 * rows fix a precedence: a session end or an update passes even a closed parental lock, while the
 * lock and always-on mode each win over the confirmation dialog.
 */
#include "app/core/shell/QuitPolicy.h"

#include <gtest/gtest.h>

using ferrow::app::QuitPolicy;
using Reply = QuitPolicy::Reply;

namespace {

// The name becomes the end of the generated test's name, so it must be unique in the table and
// hold only letters, digits or underscores.
struct QuitCase {
    const char* name;
    QuitPolicy::Inputs inputs;
    QuitPolicy::Decision expected;
};

// Starts from default inputs and lets the row change them, so a row states only what differs. The
// defaults alone lead to the confirmation dialog, as the row protectionAbsentAsks shows.
QuitPolicy::Inputs inputs(std::function<void(QuitPolicy::Inputs&)> change) {
    QuitPolicy::Inputs in;
    change(in);
    return in;
}

// Compared character by character with the policy's log line, so a new wording there must be
// repeated here.
const char* kUpdate = "App update in progress - allowing quit for the update";
const char* kUpgrade = "PKG upgrade in progress - allowing quit";
const char* kUninstall = "Uninstall in progress - allowing quit";
const char* kSession = "System shutdown/logout detected - allowing quit";
const char* kLocked = "Quit blocked: parental controls are locked";
const char* kAlwaysOn = "Always-on mode active - closing windows instead of quitting";
const char* kProtection = "Quit protection active - showing confirmation dialog";

}  // namespace

class QuitPolicyTest : public testing::TestWithParam<QuitCase> {};

TEST_P(QuitPolicyTest, Decides) {
    const QuitCase& c = GetParam();
    const QuitPolicy::Decision decision = QuitPolicy::decide(c.inputs);
    EXPECT_EQ(decision.reply, c.expected.reply);
    EXPECT_EQ(decision.releaseAlwaysOn, c.expected.releaseAlwaysOn);
    EXPECT_EQ(decision.closeWindows, c.expected.closeWindows);
    EXPECT_EQ(decision.askForConfirmation, c.expected.askForConfirmation);
    // A plain quit has no log line. EXPECT_STREQ tells a null pointer from an empty string, so
    // both sides turn null into "" before the comparison.
    EXPECT_STREQ(decision.logLine ? decision.logLine : "", c.expected.logLine ? c.expected.logLine : "");
}

// The three flags in each expected decision stand in the order releaseAlwaysOn, closeWindows,
// askForConfirmation.
INSTANTIATE_TEST_SUITE_P(
    Table, QuitPolicyTest,
    testing::Values(
        QuitCase{"logoutBeatsTheLock", inputs([](auto& i) {
                     i.sessionEnding = true;
                     i.parentalControlEnabled = i.parentalControlLocked = true;
                     // Always-on is set here too, yet the session's end does not release it,
                     // unlike the update, upgrade and uninstall rows.
                     i.alwaysOnEnabled = true;
                 }),
                 {Reply::terminateNow, false, false, false, kSession}},
        QuitCase{"updateReleasesUnderAlwaysOn", inputs([](auto& i) {
                     i.performingUpdate = true;
                     i.alwaysOnEnabled = true;
                     i.parentalControlEnabled = i.parentalControlLocked = true;
                 }),
                 {Reply::terminateNow, true, false, false, kUpdate}},
        QuitCase{"upgradeReleasesUnderAlwaysOn", inputs([](auto& i) {
                     i.upgrading = true;
                     i.alwaysOnEnabled = true;
                 }),
                 {Reply::terminateNow, true, false, false, kUpgrade}},
        QuitCase{"uninstallReleasesUnderAlwaysOn", inputs([](auto& i) {
                     i.uninstalling = true;
                     i.alwaysOnEnabled = true;
                 }),
                 {Reply::terminateNow, true, false, false, kUninstall}},
        QuitCase{"updateWithoutAlwaysOnReleasesNothing", inputs([](auto& i) { i.performingUpdate = true; }),
                 {Reply::terminateNow, false, false, false, kUpdate}},
        QuitCase{"lockRefuses", inputs([](auto& i) { i.parentalControlEnabled = i.parentalControlLocked = true; }),
                 {Reply::cancel, false, false, false, kLocked}},
        QuitCase{"unlockedLockDoesNotCount", inputs([](auto& i) {
                     i.parentalControlEnabled = true;
                     // Needed to reach the plain quit: left at its default, protection would
                     // answer terminateLater and hide whether the lock was passed over.
                     i.quitProtectionEnabled = false;
                 }),
                 {Reply::terminateNow, false, false, false, nullptr}},
        QuitCase{"alwaysOnClosesWindows", inputs([](auto& i) { i.alwaysOnEnabled = true; }),
                 {Reply::cancel, false, true, false, kAlwaysOn}},
        QuitCase{"protectionAbsentAsks", inputs([](auto&) {}), {Reply::terminateLater, false, false, true, kProtection}},
        QuitCase{"protectionFalseQuits", inputs([](auto& i) { i.quitProtectionEnabled = false; }),
                 {Reply::terminateNow, false, false, false, nullptr}},
        QuitCase{"nonBoolProtectionCountsAsTrue", inputs([](auto& i) { i.quitProtectionEnabled = QStringLiteral("no"); }),
                 {Reply::terminateLater, false, false, true, kProtection}},
        QuitCase{"nonBoolAlwaysOnCountsAsFalse", inputs([](auto& i) {
                     // An integer, not a bool. Read as true it would give cancel and close the
                     // windows.
                     i.alwaysOnEnabled = 1;
                     i.quitProtectionEnabled = false;
                 }),
                 {Reply::terminateNow, false, false, false, nullptr}}),
    [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });
