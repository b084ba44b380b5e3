#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "support/EventLoop.h"

namespace ferrow::test {

namespace detail {
template <typename T>
app::Task<void> storeResult(app::Task<T> task, std::optional<T>* out) {
    out->emplace(co_await std::move(task));
}
inline app::Task<void> storeResult(app::Task<void> task, std::optional<bool>* out) {
    co_await std::move(task);
    out->emplace(true);
}
}  // namespace detail

// Runs a task to its end on the event loop; its value, or its exception rethrown.
template <typename T>
T runTask(app::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    app::TaskScope scope;
    scope.spawn(detail::storeResult(std::move(task), &value), [&](std::exception_ptr failure) {
        error = failure;
        done = true;
    });
    if (!spinUntil([&] { return done; }, limit)) throw std::runtime_error("the task did not finish in time");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// The exception a task ends with, rethrown as E; fails the test when it succeeds or throws another type.
template <typename E, typename T>
std::optional<E> taskError(app::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const E& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ferrow::test
