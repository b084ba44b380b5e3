/*
 * Stands in for a network flow in tests: it keeps what the code under test does to it and lets the
 * test decide when and how an open or write ends. Calls arrive through the platform::Flow
 * overrides, leave their trace under one mutex, and the test reads that trace back as copies, so
 * both sides may run on different threads. Completions run outside the mutex, on the thread that
 * called open(), write() or complete().
 */
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Flow.h"

namespace ferrow::contentfilter::testing {

// A flow whose operations are recorded; open and write complete at once
// unless told to hold their completion (then complete() releases them).
class FakeFlow : public platform::Flow {
public:
    // One mode applies to open and one to write, independently: a flow can open at once and still
    // hold its write. With fail the completion gets an ioFailed error before the call returns.
    enum class Mode { immediate, hold, fail };

    FakeFlow(Protocol protocol, std::optional<platform::FlowEndpoint> remote,
             std::optional<std::string> hostname = std::nullopt, std::string app = {})
        : protocol_(protocol), remote_(std::move(remote)), hostname_(std::move(hostname)), app_(std::move(app)) {}

    static platform::FlowEndpoint ipv4(std::string host, uint16_t port) {
        return {platform::FlowEndpoint::HostKind::ipv4, std::move(host), port};
    }

    // Set the modes and otherNames before handing the flow over, as the mutex does not guard these
    // assignments.
    Mode openMode = Mode::immediate;
    Mode writeMode = Mode::immediate;
    std::vector<std::string> otherNames;

    Protocol protocol() const override { return protocol_; }
    std::optional<platform::FlowEndpoint> remoteEndpoint() const override { return remote_; }
    std::optional<std::string> remoteHostname() const override { return hostname_; }
    std::vector<std::string> otherHostnames() const override { return otherNames; }
    std::string sourceAppSigningIdentifier() const override { return app_; }

    void open(Completion completion) override {
        std::unique_lock lock(mutex_);
        // Counted in each mode, so a held or failed open shows in opens() too.
        ++opens_;
        if (openMode == Mode::hold) {
            held_.push_back(std::move(completion));
            return;
        }
        // A completion may call write() or close the flow, which lock the same non-recursive
        // mutex; running it under the lock would deadlock.
        lock.unlock();
        completion(openMode == Mode::fail ? std::optional(platform::FlowError{platform::FlowError::Code::ioFailed,
                                                                              "open failed"})
                                          : std::nullopt);
    }

    void write(std::vector<uint8_t> bytes, Completion completion) override {
        std::unique_lock lock(mutex_);
        // Recorded before the mode is looked at, so written() also shows bytes whose write is held
        // or fails.
        written_.insert(written_.end(), bytes.begin(), bytes.end());
        if (writeMode == Mode::hold) {
            held_.push_back(std::move(completion));
            return;
        }
        lock.unlock();
        completion(writeMode == Mode::fail
                       ? std::optional(platform::FlowError{platform::FlowError::Code::ioFailed, "write failed"})
                       : std::nullopt);
    }

    void closeRead(const std::optional<platform::FlowError>& error) override { close(true, error); }
    void closeWrite(const std::optional<platform::FlowError>& error) override { close(false, error); }

    // Runs the held completions with success.
    void complete() {
        std::vector<Completion> held;
        {
            std::lock_guard lock(mutex_);
            // Taking the list out first lets a completion add a new held one without disturbing
            // the loop below. That new one waits for the next complete(); with nothing held the
            // call does nothing.
            held.swap(held_);
        }
        for (auto& c : held) c(std::nullopt);
    }

    int opens() const {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    std::vector<uint8_t> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }
    std::string writtenText() const {
        auto w = written();
        return std::string(w.begin(), w.end());
    }
    // "read:refused", "write:none" and so on, in call order.
    std::vector<std::string> closes() const {
        std::lock_guard lock(mutex_);
        return closes_;
    }
    // Counts read and write closes together, so a flow closed both ways needs n = 2. Closes made
    // before the call count as well; false means the time ran out.
    bool waitForCloses(size_t n, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return closes_.size() >= n; });
    }

private:
    void close(bool read, const std::optional<platform::FlowError>& error) {
        std::lock_guard lock(mutex_);
        std::string what = !error ? "none" : error->code == platform::FlowError::Code::refused ? "refused" : "error";
        closes_.push_back(std::string(read ? "read:" : "write:") + what);
        changed_.notify_all();
    }

    Protocol protocol_;
    std::optional<platform::FlowEndpoint> remote_;
    std::optional<std::string> hostname_;
    std::string app_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int opens_ = 0;
    std::vector<uint8_t> written_;
    std::vector<Completion> held_;
    std::vector<std::string> closes_;
};

}  // namespace ferrow::contentfilter::testing
