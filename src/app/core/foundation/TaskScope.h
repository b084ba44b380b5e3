#pragma once

#include <exception>
#include <functional>
#include <unordered_set>

#include "app/core/foundation/Task.h"

namespace ferrow::app {

// Owner of tasks that nobody awaits: each starts at once and runs until its
// first wait inside spawn(); its frame goes when it ends. Destroying the
// scope destroys the frames of tasks still waiting, so they never resume
// after their owner has gone. Main thread only.
class TaskScope {
public:
    using Completion = std::function<void(std::exception_ptr)>;

    TaskScope() = default;
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // `done` gets the task's failure (null when it succeeded) when it ends,
    // unless the scope goes first.
    void spawn(Task<void> task, Completion done = {});
    size_t size() const { return roots_.size(); }

    struct Root;

private:
    std::unordered_set<void*> roots_;
};

}  // namespace ferrow::app
