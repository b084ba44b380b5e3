#include <gtest/gtest.h>

#include <QMessageBox>

#include "app/ui/shell/MessageBoxQuitConfirmer.h"

// The confirmation tells what quitting ends on this system, once: the
// proxy and the filter are system services and keep protecting; the box's
// two lines say different things.
TEST(QuitConfirmationTest, SaysTheServicesKeepProtecting) {
    ferrow::app::MessageBoxQuitConfirmer confirmer;
    std::optional<bool> answer;
    confirmer.ask([&](bool quit) { answer = quit; });
    QMessageBox* box = confirmer.box();
    ASSERT_NE(box, nullptr);
    const QString text = box->text();
    const QString more = box->informativeText();
    EXPECT_TRUE(text.contains("keep running as system services")) << text.toStdString();
    EXPECT_FALSE((text + more).contains("stops protecting")) << text.toStdString();
    EXPECT_FALSE((text + more).contains("without the protection")) << more.toStdString();
    EXPECT_NE(text, more);
    box->reject();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}
