#include <gtest/gtest.h>

#include <QMessageBox>

#include "app/ui/shell/MessageBoxQuitConfirmer.h"

// The confirmation tells what quitting ends on this system, once: the
// proxy and the filter are system services and keep protecting; the box's
// two lines say different things. The tray icon is named only on a desktop
// that has a tray.
TEST(QuitConfirmationTest, SaysTheServicesKeepProtecting) {
    struct Case {
        bool withTray;
        const char* more;
    } cases[] = {
        {true,
         "Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi networks do not "
         "pause filtering."},
        {false, "Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not pause "
                "filtering."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withTray ? "with a tray" : "without a tray");
        ferrow::app::MessageBoxQuitConfirmer confirmer(nullptr, c.withTray);
        std::optional<bool> answer;
        confirmer.ask([&](bool quit) { answer = quit; });
        QMessageBox* box = confirmer.box();
        ASSERT_NE(box, nullptr);
        const QString text = box->text();
        const QString more = box->informativeText();
        EXPECT_TRUE(text.contains("keep running as system services")) << text.toStdString();
        EXPECT_FALSE((text + more).contains("stops protecting")) << text.toStdString();
        EXPECT_FALSE((text + more).contains("without the protection")) << more.toStdString();
        EXPECT_EQ(more.toStdString(), c.more);
        EXPECT_EQ(more.contains("tray"), c.withTray);
        EXPECT_NE(text, more);
        box->reject();
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(*answer);
    }
}
