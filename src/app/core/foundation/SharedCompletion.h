#pragma once

#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace ferrow::app {

// One outcome that several coroutines wait for: `co_await SharedCompletion::wait(c)`
// resumes each of them, in the order they came, when complete() is called,
// and rethrows the failure in each. A waiter destroyed before that is
// forgotten. Main thread only.
class SharedCompletion {
public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<SharedCompletion> completion) : completion_(std::move(completion)) {}
        Awaiter(Awaiter&& other) noexcept = default;
        ~Awaiter() {
            if (waiting_ && completion_) std::erase(completion_->waiters_, waiting_);
        }
        bool await_ready() const noexcept { return completion_->done_; }
        void await_suspend(std::coroutine_handle<> waiting) {
            waiting_ = waiting;
            completion_->waiters_.push_back(waiting);
        }
        void await_resume() {
            waiting_ = {};
            if (completion_->error_) std::rethrow_exception(completion_->error_);
        }

    private:
        std::shared_ptr<SharedCompletion> completion_;
        std::coroutine_handle<> waiting_;
    };

    static Awaiter wait(std::shared_ptr<SharedCompletion> completion) { return Awaiter(std::move(completion)); }

    bool done() const { return done_; }

    void complete(std::exception_ptr error) {
        if (done_) return;
        done_ = true;
        error_ = error;
        while (!waiters_.empty()) {
            std::coroutine_handle<> next = waiters_.front();
            waiters_.erase(waiters_.begin());
            next.resume();
        }
    }

private:
    bool done_ = false;
    std::exception_ptr error_;
    std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace ferrow::app
