/*
 * Opens the passkey dialog for create and choose requests, acts on its window by item name and
 * records what it answers. An answer is the index of the choice, or no value for a refusal. Each
 * show() takes a callback that appends to the fixture's list and returns a handle that can close
 * the dialog without an answer. Windows go away through deferred deletion, so the tests call
 * settle() before they check that one is gone.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <optional>
#include <vector>

#include "app/ui/devices/QuickPasskeyPrompt.h"

using ferrow::app::PasskeyPrompt;
using ferrow::app::QuickPasskeyPrompt;

namespace {

// The members are public because the case table's lambdas reach them through a reference to this
// base class, which protected access would not allow from the derived test classes.
class QuickPasskeyPromptTest : public ::testing::Test {
public:
    PasskeyPrompt::Request createRequest() const {
        PasskeyPrompt::Request request;
        request.kind = PasskeyPrompt::Request::Kind::create;
        request.rpId = QStringLiteral("localhost");
        request.message = QString::fromLatin1(PasskeyPrompt::createMessage);
        request.accountName = QStringLiteral("ana@example.com");
        return request;
    }

    PasskeyPrompt::Request chooseRequest() const {
        PasskeyPrompt::Request request;
        request.kind = PasskeyPrompt::Request::Kind::choose;
        request.rpId = QStringLiteral("localhost");
        request.message = QString::fromLatin1(PasskeyPrompt::chooseMessage);
        request.accountName = QStringLiteral("localhost");
        request.choices = {QStringLiteral("ana@example.com"), QStringLiteral("bo@example.com")};
        return request;
    }

    // Every call is appended, so a double answer shows as a second entry and a refusal as an entry
    // without a value, distinct from no answer at all. The callback points at the fixture, which
    // must outlive it.
    PasskeyPrompt::Answer recorder() {
        return [this](std::optional<int> choice) { answers.push_back(choice); };
    }

    // Null both when no window is open and when the window has no item of that name.
    QQuickItem* item(const char* name) const {
        QQuickWindow* window = prompt.window();
        return window ? window->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }

    // Emits the button's signal directly, with no mouse event, so the button's place and size do
    // not matter. A failed ASSERT leaves only this helper; the test goes on.
    void click(const char* name) {
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    }

    // Deferred deletions run.
    static void settle() {
        // processEvents() alone does not deliver deferred deletions posted outside a running event
        // loop, so they are sent by name first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QuickPasskeyPrompt prompt{nullptr, ferrow::platform::Logger("test", "passkey-dialog")};
    std::vector<std::optional<int>> answers;
};

}  // namespace

TEST_F(QuickPasskeyPromptTest, ContinueCancelAndClosingAnswerOnce) {
    struct Case {
        const char* name;
        bool choose;
        std::function<void(QuickPasskeyPromptTest&)> act;
        std::optional<int> expected;
    };
    // Continue on a create request answers 0, as there is no list to choose from. Cancelling and
    // closing the window both answer with no value.
    const std::vector<Case> cases{
        {"continue on create", false, [](QuickPasskeyPromptTest& t) { t.click("passkeyContinue"); }, 0},
        {"cancel on create", false, [](QuickPasskeyPromptTest& t) { t.click("passkeyCancel"); }, std::nullopt},
        {"window closed", false, [](QuickPasskeyPromptTest& t) { t.prompt.window()->close(); }, std::nullopt},
        {"second passkey chosen", true,
         [](QuickPasskeyPromptTest& t) {
             // Announces that the second entry, index 1, was picked, which Continue then has to
             // return instead of the first.
             ASSERT_TRUE(QMetaObject::invokeMethod(t.item("passkeyChoices"), "activated", Q_ARG(int, 1)));
             t.click("passkeyContinue");
         },
         1},
        {"cancel on choose", true, [](QuickPasskeyPromptTest& t) { t.click("passkeyCancel"); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        auto dialog = prompt.show(c.choose ? chooseRequest() : createRequest(), recorder());
        ASSERT_NE(prompt.window(), nullptr);
        EXPECT_EQ(prompt.window()->objectName(), QStringLiteral("passkeyPrompt"));
        c.act(*this);
        // A second click or close after the answer changes nothing.
        if (prompt.window()) prompt.window()->close();
        settle();
        // Exactly one entry rules out both a lost answer and a second one from the extra close; it
        // also has to hold before answers[0] is read.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.expected);
        EXPECT_EQ(prompt.window(), nullptr);
        dialog->close();
        EXPECT_EQ(answers.size(), 1u);
    }
}

TEST_F(QuickPasskeyPromptTest, TheMessageNamesTheAccountAndChoicesListThePasskeys) {
    auto create = prompt.show(createRequest(), recorder());
    ASSERT_NE(item("passkeyMessage"), nullptr);
    EXPECT_EQ(item("passkeyMessage")->property("text").toString(),
              QStringLiteral("Create a passkey for ana@example.com on this computer?"));
    // The list of choices exists in the window for a create request too and is only hidden, so it
    // can be looked up in both kinds.
    EXPECT_FALSE(item("passkeyChoices")->isVisible());
    create->close();
    settle();

    auto choose = prompt.show(chooseRequest(), recorder());
    ASSERT_NE(item("passkeyChoices"), nullptr);
    EXPECT_TRUE(item("passkeyChoices")->isVisible());
    EXPECT_EQ(item("passkeyChoices")->property("count").toInt(), 2);
    choose->close();
    settle();
    EXPECT_TRUE(answers.empty());
}

TEST_F(QuickPasskeyPromptTest, AClosedOrReplacedDialogNeverAnswers) {
    auto first = prompt.show(createRequest(), recorder());
    QQuickWindow* firstWindow = prompt.window();
    ASSERT_NE(firstWindow, nullptr);
    auto second = prompt.show(chooseRequest(), recorder());
    ASSERT_NE(prompt.window(), nullptr);
    // Compared before settle() lets deferred deletions run. The old pointer is only compared and
    // not followed.
    EXPECT_NE(prompt.window(), firstWindow);
    settle();
    // Being replaced is not a refusal: the first request's callback must not even receive an empty
    // answer.
    EXPECT_TRUE(answers.empty());
    first->close();  // already gone: nothing happens

    second->close();
    settle();
    EXPECT_EQ(prompt.window(), nullptr);
    EXPECT_TRUE(answers.empty());
}
