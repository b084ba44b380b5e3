#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace ferrow::platform {

// A fixed pool of threads running Asio io_contexts until stop(); destroying
// it stops it.
//
// shared: all threads run one io_context, so any handler may run on any
// thread (blocking work does not hold up the rest).
// perThread: every thread runs an io_context of its own, with no hand-off
// between threads: what a handler starts on its context completes on the
// same thread, and objects of one context need no strand.
class IoThreadPool {
public:
    enum class Scheduling { shared, perThread };

    // threads 0: one per hardware thread (at least 2).
    explicit IoThreadPool(std::string label, unsigned threads = 0, Scheduling scheduling = Scheduling::shared);
    ~IoThreadPool();
    IoThreadPool(const IoThreadPool&) = delete;
    IoThreadPool& operator=(const IoThreadPool&) = delete;

    // The calling pool thread's context; from other threads the contexts in turn.
    boost::asio::io_context& context();
    // The contexts in turn, whichever thread asks.
    boost::asio::io_context& nextContext();
    boost::asio::io_context& context(size_t index);
    // 1 when shared, size() when per thread.
    size_t contextCount() const { return contexts_.size(); }
    // The index of the calling thread's context, or contextCount() when the
    // caller is not a thread of this pool.
    size_t currentIndex() const;
    bool isPerThread() const { return contexts_.size() > 1 || scheduling_ == Scheduling::perThread; }

    const std::string& label() const { return label_; }
    unsigned size() const { return size_; }
    bool runsInPool() const;

    // Stops the contexts and joins the threads; handlers not yet run are
    // dropped. Idempotent; must not be called from a pool thread.
    void stop();

private:
    struct Context;
    std::string label_;
    unsigned size_;
    Scheduling scheduling_;
    std::vector<std::unique_ptr<Context>> contexts_;
    std::atomic<size_t> nextContext_{0};
    std::mutex stopMutex_;
    std::vector<std::thread> threads_;
};

}  // namespace ferrow::platform
