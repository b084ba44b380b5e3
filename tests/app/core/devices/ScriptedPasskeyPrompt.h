#pragma once

#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/devices/PasskeyPrompt.h"

namespace ferrow::test {

// The passkey dialog as a test scripts it: each request is recorded; with
// an automatic answer it answers on the next turn of the event loop (as a
// person would, later), otherwise the test answers by hand, even after the
// dialog was closed (a late click).
class ScriptedPasskeyPrompt : public app::PasskeyPrompt {
public:
    struct Shown {
        Request request;
        Answer answer;
        bool closed = false;
        bool answered = false;
    };

    std::unique_ptr<Dialog> show(const Request& request, Answer answer) override {
        auto shown = std::make_shared<Shown>(Shown{request, std::move(answer)});
        dialogs.push_back(shown);
        if (automatic) {
            QTimer::singleShot(0, [shown, choice = *automatic] {
                if (!shown->closed && !shown->answered) {
                    shown->answered = true;
                    shown->answer(choice);
                }
            });
        }
        return std::make_unique<FakeDialog>(shown);
    }

    // Clicks in dialog `index`, whether or not it is still open.
    void click(size_t index, std::optional<int> choice) {
        auto& shown = dialogs.at(index);
        shown->answered = true;
        shown->answer(choice);
    }

    // The answer given at once to every dialog; nothing: the test answers.
    std::optional<std::optional<int>> automatic = std::optional<int>(0);
    std::vector<std::shared_ptr<Shown>> dialogs;

private:
    class FakeDialog : public Dialog {
    public:
        explicit FakeDialog(std::shared_ptr<Shown> shown) : shown_(std::move(shown)) {}
        void close() override { shown_->closed = true; }

    private:
        std::shared_ptr<Shown> shown_;
    };
};

}  // namespace ferrow::test
