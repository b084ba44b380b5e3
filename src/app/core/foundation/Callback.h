#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace ferrow::app {

// Awaits an operation that reports through a completion callback:
// `T value = co_await Callback<T>([&](auto done) { manager.load(done); });`
// (Callback<void> for completions without a value). The callback may come
// inside the call or later on the main thread; a coroutine destroyed while it
// waits is not resumed, and the late callback is dropped. Main thread only.
namespace detail {
template <typename T>
struct CallbackDone {
    using type = std::function<void(T)>;
};
template <>
struct CallbackDone<void> {
    using type = std::function<void()>;
};
}  // namespace detail

template <typename T = void>
class Callback {
public:
    using Done = typename detail::CallbackDone<T>::type;
    using Start = std::function<void(Done)>;

    explicit Callback(Start start) : start_(std::move(start)), state_(std::make_shared<State>()) {}
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    ~Callback() { state_->waiting = {}; }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting) {
        state_->waiting = waiting;
        std::weak_ptr<State> weak = state_;
        state_->inCall = true;
        if constexpr (std::is_void_v<T>) {
            start_([weak] { complete(weak); });
        } else {
            start_([weak](T value) {
                if (auto state = weak.lock()) state->value.emplace(std::move(value));
                complete(weak);
            });
        }
        state_->inCall = false;
        // Completed inside the call: carry on without suspending.
        return !state_->done;
    }
    auto await_resume() {
        if constexpr (!std::is_void_v<T>) return std::move(*state_->value);
    }

private:
    struct Empty {};
    struct State {
        std::coroutine_handle<> waiting;
        bool inCall = false;
        bool done = false;
        std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> value;
    };

    static void complete(const std::weak_ptr<State>& weak) {
        auto state = weak.lock();
        if (!state || state->done) return;
        state->done = true;
        if (state->inCall || !state->waiting) return;
        std::coroutine_handle<> waiting = std::exchange(state->waiting, {});
        waiting.resume();
    }

    Start start_;
    std::shared_ptr<State> state_;
};

}  // namespace ferrow::app
