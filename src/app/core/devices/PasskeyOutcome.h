#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace ferrow::app {

// A one-shot result that one coroutine waits for:
// `T value = co_await PasskeyOutcome<T>::wait(outcome)`. The first resolve()
// wins and resumes the waiter; later ones are ignored. A waiter destroyed
// before that is forgotten. Main thread only.
template <typename T>
class PasskeyOutcome {
public:
    using Result = std::variant<T, std::exception_ptr>;

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<PasskeyOutcome> outcome) : outcome_(std::move(outcome)) {}
        Awaiter(Awaiter&&) noexcept = default;
        ~Awaiter() {
            if (outcome_) outcome_->waiting_ = {};
        }
        bool await_ready() const noexcept { return outcome_->result_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting) { outcome_->waiting_ = waiting; }
        T await_resume() {
            outcome_->waiting_ = {};
            Result& result = *outcome_->result_;
            if (auto* failure = std::get_if<std::exception_ptr>(&result)) std::rethrow_exception(*failure);
            return std::move(std::get<T>(result));
        }

    private:
        std::shared_ptr<PasskeyOutcome> outcome_;
    };

    static Awaiter wait(std::shared_ptr<PasskeyOutcome> outcome) { return Awaiter(std::move(outcome)); }

    bool resolved() const { return result_.has_value(); }
    void resolve(Result result) {
        if (result_) return;
        result_ = std::move(result);
        resumeWaiter();
    }
    // resolve() with a failure, built in place (no credential is moved).
    void fail(std::exception_ptr error) {
        if (result_) return;
        result_.emplace(std::in_place_index<1>, std::move(error));
        resumeWaiter();
    }

private:
    void resumeWaiter() {
        if (std::coroutine_handle<> waiting = std::exchange(waiting_, {})) waiting.resume();
    }

    std::optional<Result> result_;
    std::coroutine_handle<> waiting_;
};

}  // namespace ferrow::app
