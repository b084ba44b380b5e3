#include "platform/IoThreadPool.h"

#include <pthread.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <stdexcept>

namespace ferrow::platform {

struct IoThreadPool::State {
    // A hint of 1 lets Asio skip the hand-offs between threads.
    explicit State(unsigned threads) : context(static_cast<int>(threads)) {}
    boost::asio::io_context context;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
};

IoThreadPool::IoThreadPool(std::string label, unsigned threads)
    : label_(std::move(label)),
      size_(threads != 0 ? threads : std::max(2u, std::thread::hardware_concurrency())),
      state_(std::make_unique<State>(size_)) {
    state_->guard.emplace(state_->context.get_executor());
    threads_.reserve(size_);
    for (unsigned i = 0; i < size_; ++i) {
        threads_.emplace_back([this] {
            // Thread names are limited to 15 characters.
            ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
            state_->context.run();
        });
    }
}

IoThreadPool::~IoThreadPool() { stop(); }

boost::asio::io_context& IoThreadPool::context() { return state_->context; }

bool IoThreadPool::runsInPool() const {
    auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
}

void IoThreadPool::stop() {
    std::lock_guard lock(stopMutex_);
    if (threads_.empty()) return;
    if (runsInPool()) throw std::logic_error("IoThreadPool::stop() called from a pool thread");
    state_->guard.reset();
    state_->context.stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

}  // namespace ferrow::platform
