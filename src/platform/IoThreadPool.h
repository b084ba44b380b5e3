#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace ferrow::platform {

// A fixed pool of threads running one Asio io_context. The pool keeps
// running until stop(); destroying it stops it.
class IoThreadPool {
public:
    // threads 0: one per hardware thread (at least 2).
    explicit IoThreadPool(std::string label, unsigned threads = 0);
    ~IoThreadPool();
    IoThreadPool(const IoThreadPool&) = delete;
    IoThreadPool& operator=(const IoThreadPool&) = delete;

    boost::asio::io_context& context();
    const std::string& label() const { return label_; }
    unsigned size() const { return size_; }
    bool runsInPool() const;

    // Stops the context and joins the threads; handlers not yet run are
    // dropped. Idempotent; must not be called from a pool thread.
    void stop();

private:
    struct State;
    std::string label_;
    unsigned size_;
    std::unique_ptr<State> state_;
    std::mutex stopMutex_;
    std::vector<std::thread> threads_;
};

}  // namespace ferrow::platform
