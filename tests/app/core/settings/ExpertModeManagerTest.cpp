/*
 * Checks that the expert-mode switch writes each assignment to the preferences but signals only
 * real changes, and that a second manager over the same preferences picks up the result. It also
 * checks which version and build texts stand in for missing values.
 */
#include "app/core/settings/ExpertModeManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/core/foundation/AppVersion.h"
#include "support/TempPreferences.h"

using ferrow::app::AppVersion;
using ferrow::app::ExpertModeManager;

TEST(ExpertModeManagerTest, StoredValueAndEveryAssignmentWritten) {
    // The stored value is a string, not a boolean, so it reads as off. Reading must not replace
    // it.
    ferrow::test::TempPreferences prefs(R"({"expertModeEnabled": "yes"})");
    ExpertModeManager manager(*prefs.preferences);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_NE(prefs.fileText().find("\"yes\""), std::string::npos);  // untouched until assigned

    QSignalSpy changes(&manager, &ExpertModeManager::isEnabledChanged);
    testing::internal::CaptureStdout();
    manager.setEnabled(false);  // same value: written and printed, nobody told
    manager.setEnabled(true);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "[ExpertMode] Expert mode disabled\n[ExpertMode] Expert mode enabled\n");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(prefs.preferences->boolValue("expertModeEnabled"), true);

    ExpertModeManager reread(*prefs.preferences);
    EXPECT_TRUE(reread.isEnabled());
}

TEST(AppVersionTest, FallbacksForMissingValues) {
    EXPECT_EQ(AppVersion(std::nullopt, std::nullopt).appVersion(), "1.0");
    EXPECT_EQ(AppVersion(std::nullopt, std::nullopt).buildNumber(), "1");
    // An empty build text counts as missing: the raw number is absent, not an empty string.
    EXPECT_EQ(AppVersion(QString(""), QString("")).rawBuildNumber(), std::nullopt);
    EXPECT_EQ(AppVersion(QString("2.3.1"), QString("417")).buildNumber(), "417");
    EXPECT_FALSE(AppVersion::current().appVersion().isEmpty());
}
