/*
 * Draws named page previews in light and dark and checks which parts can be seen. A table pairs
 * each preview with items that must show and items that must not; the fixture finds the preview by
 * name, renders it with its own properties, and the item rectangles in the result decide.
 */
#include <gtest/gtest.h>

#include "app/ui/AppFonts.h"
#include "app/ui/PageHarness.h"
#include "app/ui/PagePreviews.h"
#include "app/ui/Palette.h"

using namespace ferrow::app;

namespace {

class SettingsPagesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AppFonts::install()); }

    PageHarness::Result render(const char* name, bool dark = false) {
        for (const auto& preview : PagePreviews::shared().previews()) {
            if (preview.page.name == QLatin1String(name)) return harness.render(preview.page, dark, preview.properties);
        }
        // Records the failure and carries on, since the fatal ASSERT macros cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "no preview " << name;
        return {};
    }
    static bool shown(const PageHarness::Result& result, const char* item) {
        // An item counts as hidden when it is absent or when its rectangle is empty.
        return result.namedItems.contains(QLatin1String(item)) && !result.namedItems.value(QLatin1String(item)).isEmpty();
    }

    Palette palette{nullptr};
    PageHarness harness{palette};
};

}  // namespace

TEST_F(SettingsPagesTest, StatesShowTheirParts) {
    struct Case {
        const char* page;
        std::vector<const char*> shownItems;
        std::vector<const char*> hiddenItems;
    };
    // The two repair buttons exclude each other: the plain state shows the small one, the
    // attention state the prominent one.
    const std::vector<Case> cases = {
        {"settings",
         {"settingsColumn", "launchAtLoginRow", "alwaysOnRow", "exceptionsRow", "smallRepairButton", "blocklistLine"},
         {"prominentRepairButton", "restartNotice", "settingsRowError", "settingsSubPage", "developerModeToast"}},
        {"settings-attention",
         {"prominentRepairButton", "restartNotice", "settingsRowError"},
         {"smallRepairButton", "marketingRow"}},
        {"settings-exceptions", {"exceptionsPage"}, {"trustedNetworksPage"}},
        {"settings-trusted-networks", {"trustedNetworksPage"}, {"exceptionsPage"}},
    };
    for (const Case& c : cases) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(c.page) + (dark ? " dark" : " light"));
            const auto result = render(c.page, dark);
            EXPECT_TRUE(result.ok()) << result.warnings.join('\n').toStdString();
            for (const char* item : c.shownItems) EXPECT_TRUE(shown(result, item)) << item;
            for (const char* item : c.hiddenItems) EXPECT_FALSE(shown(result, item)) << item;
        }
    }
}
