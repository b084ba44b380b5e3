/*
 * Wraps each spawned task in a root coroutine that frees its own frame, and keeps the frame's
 * address in the scope's set. The promise destructor takes the address out, whether the root ran
 * to its end or the scope destroyed it.
 */
#include "app/core/foundation/TaskScope.h"

#include <vector>

namespace ferrow::app {

// A coroutine that awaits one task and then destroys its own frame.
struct TaskScope::Root {
    struct promise_type {
        TaskScope* scope = nullptr;

        Root get_return_object() noexcept { return Root{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
        ~promise_type() {
            if (scope) scope->roots_.erase(std::coroutine_handle<promise_type>::from_promise(*this).address());
        }
    };

    std::coroutine_handle<promise_type> handle;
};

namespace {

TaskScope::Root runRoot(Task<void> task, TaskScope::Completion done) {
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (done) done(failure);
}

}  // namespace

void TaskScope::spawn(Task<void> task, Completion done) {
    Root root = runRoot(std::move(task), std::move(done));
    // Registered before resuming: a task that never waits ends inside resume(), and its promise
    // then erases an address that must already be in the set. The handle dangles after that.
    root.handle.promise().scope = this;
    roots_.insert(root.handle.address());
    root.handle.resume();
}

TaskScope::~TaskScope() {
    // Iterates over a copy, because each destroyed frame erases itself from roots_.
    const std::vector<void*> waiting(roots_.begin(), roots_.end());
    for (void* address : waiting) {
        // Still registered: destroying it unregisters it.
        if (roots_.count(address)) std::coroutine_handle<Root::promise_type>::from_address(address).destroy();
    }
}

}  // namespace ferrow::app
