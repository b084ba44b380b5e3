#include "platform/IoThreadPool.h"

#include <pthread.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <stdexcept>

namespace ferrow::platform {

struct IoThreadPool::Context {
    // Shuts down apart from destroying: objects of one context may be owned
    // by handlers queued on another, and must find theirs still there.
    struct IoContext : boost::asio::io_context {
        using io_context::io_context;
        void shutDown() { shutdown(); }
    };
    // A hint of 1 lets Asio skip the hand-offs between threads.
    explicit Context(unsigned threads) : context(static_cast<int>(threads)), guard(context.get_executor()) {}
    IoContext context;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
};

namespace {

// The pool and context index of the calling thread.
thread_local const IoThreadPool* currentPool = nullptr;
thread_local size_t currentContext = 0;

}  // namespace

IoThreadPool::IoThreadPool(std::string label, unsigned threads, Scheduling scheduling)
    : label_(std::move(label)),
      size_(threads != 0 ? threads : std::max(2u, std::thread::hardware_concurrency())),
      scheduling_(scheduling) {
    const size_t contexts = scheduling == Scheduling::perThread ? size_ : 1;
    for (size_t i = 0; i < contexts; ++i) {
        contexts_.push_back(std::make_unique<Context>(scheduling == Scheduling::perThread ? 1 : size_));
    }
    threads_.reserve(size_);
    for (unsigned i = 0; i < size_; ++i) {
        const size_t index = i % contexts;
        threads_.emplace_back([this, index] {
            // Thread names are limited to 15 characters.
            ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
            currentPool = this;
            currentContext = index;
            contexts_[index]->context.run();
        });
    }
}

IoThreadPool::~IoThreadPool() {
    stop();
    // Every context drops its handlers before any of them goes away.
    for (auto& context : contexts_) context->context.shutDown();
    contexts_.clear();
}

boost::asio::io_context& IoThreadPool::context() {
    const size_t index = currentIndex();
    return index < contexts_.size() ? contexts_[index]->context : nextContext();
}

boost::asio::io_context& IoThreadPool::nextContext() {
    if (contexts_.size() == 1) return contexts_.front()->context;
    return contexts_[nextContext_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()]->context;
}

boost::asio::io_context& IoThreadPool::context(size_t index) { return contexts_.at(index)->context; }

size_t IoThreadPool::currentIndex() const { return currentPool == this ? currentContext : contexts_.size(); }

bool IoThreadPool::runsInPool() const {
    auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
}

void IoThreadPool::stop() {
    std::lock_guard lock(stopMutex_);
    if (threads_.empty()) return;
    if (runsInPool()) throw std::logic_error("IoThreadPool::stop() called from a pool thread");
    for (auto& context : contexts_) {
        context->guard.reset();
        context->context.stop();
    }
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

}  // namespace ferrow::platform
