#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/core/foundation/SecretResult.h"

namespace ferrow::app {

class SecretStore;

// Runs a SecretStore's blocking calls on a thread of its own, in the order
// they were made, and hands the results back on the thread that owns the
// worker: `SecretResult r = co_await worker.read(service, account)`. A
// coroutine destroyed while it waits is never resumed. Destroying the
// worker finishes what is queued first; an unlock waiting for the desktop's
// prompt is cancelled then (SecretStore::cancelPrompts).
class SecretStoreWorker : public QObject {
    Q_OBJECT
public:
    class Call {
    public:
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        SecretResult await_resume() { return std::move(state_->result); }
        ~Call();
        Call(Call&&) = default;

    private:
        friend class SecretStoreWorker;
        struct State {
            std::coroutine_handle<> waiting;
            SecretResult result;
        };
        Call(SecretStoreWorker& worker, std::function<SecretResult(SecretStore&)> operation)
            : worker_(&worker), operation_(std::move(operation)), state_(std::make_shared<State>()) {}

        SecretStoreWorker* worker_;
        std::function<SecretResult(SecretStore&)> operation_;
        std::shared_ptr<State> state_;
    };

    explicit SecretStoreWorker(SecretStore& store, QObject* parent = nullptr);
    ~SecretStoreWorker() override;

    Call read(QString service, QString account);
    Call write(QString service, QString account, QByteArray secret);
    Call remove(QString service, QString account);
    Call unlock();
    // Done once everything queued before it is done.
    Call barrier();
    // Queued like the others; nobody waits for it.
    void removeLater(QString service, QString account);

private:
    void enqueue(std::function<void()> job);
    void run();

    SecretStore& store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ferrow::app
