#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/core/foundation/FileSecretStore.h"

namespace ferrow::test {

// A file store whose reads, writes or removals can be made to fail, and
// that counts the calls it gets. Failing reads stand for a locked keyring:
// an unlock request is counted and, when `unlockGranted`, ends them. While
// holdUnlocks(true) holds, an unlock waits (the prompt stays open) until
// holdUnlocks(false) or cancelPrompts(). Thread-safe like the store it wraps.
class FaultySecretStore : public app::SecretStore {
public:
    explicit FaultySecretStore(QString directory) : files_(std::move(directory)) {}

    std::atomic<bool> failReads{false};
    std::atomic<bool> failWrites{false};
    std::atomic<bool> failRemoves{false};
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<int> removals{0};
    std::atomic<bool> unlockGranted{false};
    std::atomic<int> unlocks{0};

    app::SecretResult read(const QString& service, const QString& account) override {
        ++reads;
        if (failReads) return app::SecretResult::failed(QStringLiteral("the keyring is locked"));
        return files_.read(service, account);
    }
    app::SecretResult write(const QString& service, const QString& account, const QByteArray& secret) override {
        ++writes;
        if (failWrites) return app::SecretResult::failed(QStringLiteral("the keyring refuses writes"));
        return files_.write(service, account, secret);
    }
    app::SecretResult remove(const QString& service, const QString& account) override {
        ++removals;
        if (failRemoves) return app::SecretResult::failed(QStringLiteral("the keyring refuses removals"));
        return files_.remove(service, account);
    }

    app::SecretResult unlock() override {
        ++unlocks;
        {
            std::unique_lock lock(mutex_);
            const int cancels = cancels_;
            holding_.wait(lock, [&] { return !hold_ || cancels_ != cancels; });
            if (cancels_ != cancels) return app::SecretResult::failed(QStringLiteral("the prompt's wait was cancelled"));
        }
        if (!failReads) return app::SecretResult::notFound();
        if (!unlockGranted) return app::SecretResult::failed(QStringLiteral("the unlock prompt was dismissed"));
        failReads = false;
        return app::SecretResult::found();
    }

    void cancelPrompts() override {
        {
            std::lock_guard lock(mutex_);
            ++cancels_;
        }
        holding_.notify_all();
    }

    void holdUnlocks(bool hold) {
        {
            std::lock_guard lock(mutex_);
            hold_ = hold;
        }
        holding_.notify_all();
    }

    app::FileSecretStore& files() { return files_; }

private:
    app::FileSecretStore files_;
    std::mutex mutex_;
    std::condition_variable holding_;
    bool hold_ = false;
    // cancelPrompts() ends the waits of that moment (the store outlives
    // the services that use it, one after another).
    int cancels_ = 0;
};

}  // namespace ferrow::test
