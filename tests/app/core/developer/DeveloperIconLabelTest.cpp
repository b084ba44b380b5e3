#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "support/DelegateHarness.h"

namespace ferrow::app {
namespace {

using namespace std::chrono_literals;
using EK = ExtensionStatus::Kind;

// The developer page's icon section over a launched delegate: its
// "Auto-resolved" text is the tray's automatic state, read from the delegate
// each time that state changes while the page stays open.
struct DeveloperIconLabelTest : ::testing::Test {
    test::DelegateHarness h;
    std::unique_ptr<DeveloperScreenModel> screen;

    void SetUp() override {
        h.setPreference(PreferenceKeys::hasCompletedSetup, true);
        h.makeDelegate().applicationDidFinishLaunching();
        h.clock.advance(0ms);
        h.state->setExtensionStatus(EK::running);
        h.blocklist.set(true);
        h.settle();
        screen = std::make_unique<DeveloperScreenModel>(DeveloperScreenModel::Services{
            *h.daemon, *h.sharedConfig, h.clock, h.supportDir(), nullptr, nullptr, nullptr, nullptr,
            [this]() -> AppDelegate* { return h.delegate.get(); }});
        screen->iconSectionShown();
    }

    // The tray's icon under "Auto", by its text on the page.
    QString trayAutoText() const { return DeveloperScreenModel::iconStateLabel(*h.statusItem.state); }
};

TEST_F(DeveloperIconLabelTest, TheAutoResolvedTextFollowsTheTrayWhileThePageStaysOpen) {
    ASSERT_EQ(h.statusItem.state, MenuBarIconState::normal);
    EXPECT_EQ(screen->autoResolvedLabel(), "Normal");
    QSignalSpy changes(screen.get(), &DeveloperScreenModel::iconChanged);

    // Pause, enable, the proxy stopping and starting again, a blocklist
    // download and an update that asks for attention: the page is not shown again.
    const struct Step {
        const char* what;
        std::function<void()> act;
        MenuBarIconState tray;
        const char* text;
    } steps[] = {
        {"paused", [&] { h.blocklist.set(false); }, MenuBarIconState::paused, "Paused"},
        {"enabled", [&] { h.blocklist.set(true); }, MenuBarIconState::normal, "Normal"},
        {"proxy stopped", [&] { h.state->setExtensionStatus(EK::error); }, MenuBarIconState::failed, "Failed"},
        {"proxy back", [&] { h.state->setExtensionStatus(EK::running); }, MenuBarIconState::normal, "Normal"},
        {"downloading", [&] { h.updates.set(BlocklistDownloadStatus::downloading(0.5)); }, MenuBarIconState::preparing,
         "Preparing"},
        {"downloaded", [&] { h.updates.set(BlocklistDownloadStatus::ready()); }, MenuBarIconState::normal, "Normal"},
    };
    int expectedChanges = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        h.settle();
        ASSERT_EQ(h.statusItem.state, step.tray);
        EXPECT_EQ(screen->autoResolvedLabel(), step.text);
        EXPECT_EQ(screen->autoResolvedLabel(), trayAutoText());
        EXPECT_EQ(changes.count(), ++expectedChanges);
    }
}

// Under an override the tray shows the chosen state while the text still
// follows what "Auto" would show; a delegate made after the page follows too.
TEST_F(DeveloperIconLabelTest, UnderAnOverrideTheTextStillFollowsTheAutomaticState) {
    ASSERT_TRUE(screen->chooseIconOverride("attention"));
    EXPECT_EQ(h.statusItem.state, MenuBarIconState::attention);
    EXPECT_EQ(screen->autoResolvedLabel(), "Normal");
    h.blocklist.set(false);
    h.settle();
    EXPECT_EQ(h.statusItem.state, MenuBarIconState::attention);
    EXPECT_EQ(screen->autoResolvedLabel(), "Paused");
    ASSERT_TRUE(screen->chooseIconOverride("auto"));
    EXPECT_EQ(h.statusItem.state, MenuBarIconState::paused);

    // A page built before the delegate existed.
    AppDelegate* late = nullptr;
    DeveloperScreenModel early(DeveloperScreenModel::Services{*h.daemon, *h.sharedConfig, h.clock, h.supportDir(),
                                                              nullptr, nullptr, nullptr, nullptr,
                                                              [&late]() { return late; }});
    early.iconSectionShown();
    EXPECT_EQ(early.autoResolvedLabel(), "Unknown");
    late = h.delegate.get();
    early.iconSectionShown();
    EXPECT_EQ(early.autoResolvedLabel(), "Paused");
    h.blocklist.set(true);
    h.settle();
    EXPECT_EQ(early.autoResolvedLabel(), "Normal");
}

}  // namespace
}  // namespace ferrow::app
