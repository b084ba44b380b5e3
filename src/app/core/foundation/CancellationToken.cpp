/*
 * Keeps the cancelled flag and the callbacks in a state shared by all copies, and builds a
 * cancellable wait on it. In delay() the timer and the cancel callback compete: whichever comes
 * first withdraws the other, and a done flag keeps the completion to one run.
 */
#include "app/core/foundation/CancellationToken.h"

namespace ferrow::app {

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() {
    if (state_->cancelled) return;
    state_->cancelled = true;
    // Moved out before the loop, so a callback that calls removeCallback() cannot disturb the
    // iteration; one removed at that point still runs.
    auto callbacks = std::move(state_->callbacks);
    state_->callbacks.clear();
    for (auto& [id, callback] : callbacks) callback();
}

uint64_t CancellationToken::onCancel(std::function<void()> callback) {
    // The returned 0 means that nothing was stored; real ids start at 1, so removing 0 has no
    // effect.
    if (state_->cancelled) {
        callback();
        return 0;
    }
    uint64_t id = state_->nextId++;
    state_->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancellationToken::removeCallback(uint64_t id) { state_->callbacks.erase(id); }

void CancellationToken::delay(Scheduler& scheduler, Clock::Duration delay,
                              std::function<void(bool cancelled)> completion) const {
    if (state_->cancelled) {
        completion(true);
        return;
    }
    struct Wait {
        bool done = false;
        uint64_t callback = 0;
        ScheduledTask task;
        std::function<void(bool)> completion;
    };
    auto wait = std::make_shared<Wait>();
    wait->completion = std::move(completion);
    auto finish = [wait](bool cancelled) {
        if (wait->done) return;
        wait->done = true;
        auto completion = std::move(wait->completion);
        completion(cancelled);
    };
    CancellationToken token = *this;
    wait->task = scheduler.schedule(delay, [wait, token, finish]() mutable {
        token.removeCallback(wait->callback);
        finish(false);
    });
    // Registered after scheduling, so that wait->task is already set when a cancellation has to
    // stop it.
    wait->callback = token.onCancel([wait, finish] {
        wait->task.cancel();
        finish(true);
    });
}

}  // namespace ferrow::app
