/*
 * Moves blocking store calls to one thread and brings each result back through the event loop of
 * the worker object's thread. read(), write() and the other awaitable methods only build a Call;
 * its job joins the queue when the Call is awaited, so the order of the co_awaits decides the
 * order of execution. The mutex guards the queue and the stop flag, while a Call's shared state
 * links the job to the waiting coroutine.
 */
#include "app/core/foundation/SecretStoreWorker.h"

#include <QMetaObject>
#include <QPointer>

#include "app/core/foundation/SecretStore.h"

namespace ferrow::app {

// thread_ is the last member declared, so run() starts only after the mutex, condition and queue
// exist. The store is held by reference and must outlive the worker.
SecretStoreWorker::SecretStoreWorker(SecretStore& store, QObject* parent)
    : QObject(parent), store_(store), thread_([this] { run(); }) {}

SecretStoreWorker::~SecretStoreWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // An unlock prompt nobody answers must not hold the end up.
    store_.cancelPrompts();
    wake_.notify_all();
    // Queued jobs use the worker and its store, so the thread has to end before the members go.
    thread_.join();
}

void SecretStoreWorker::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SecretStoreWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued is done
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the lock, so enqueue() does not have to wait for a slow store call.
        job();
    }
}

// Moves the operation out, so a Call can be awaited once. No lock guards the handle: it is set
// here and taken in the lambda queued to the worker's thread, which relies on coroutines awaiting
// on that same thread.
void SecretStoreWorker::Call::await_suspend(std::coroutine_handle<> waiting) {
    state_->waiting = waiting;
    SecretStoreWorker* worker = worker_;
    worker->enqueue([worker, operation = std::move(operation_), state = state_] {
        SecretResult result = operation(worker->store_);
        // Back on the owner's thread; dropped when the worker is gone.
        QMetaObject::invokeMethod(
            worker,
            [state, result = std::move(result)]() mutable {
                state->result = std::move(result);
                if (std::coroutine_handle<> next = std::exchange(state->waiting, {})) next.resume();
            },
            Qt::QueuedConnection);
    });
}

// A waiting coroutine that is destroyed takes its Call with it; clearing the handle in the shared
// state makes a result that arrives later resume nothing. A moved-from Call has no state left to
// clear.
SecretStoreWorker::Call::~Call() {
    if (state_) state_->waiting = {};
}

SecretStoreWorker::Call SecretStoreWorker::read(QString service, QString account) {
    return Call(*this, [service = std::move(service), account = std::move(account)](SecretStore& store) {
        return store.read(service, account);
    });
}

SecretStoreWorker::Call SecretStoreWorker::write(QString service, QString account, QByteArray secret) {
    return Call(*this, [service = std::move(service), account = std::move(account),
                        secret = std::move(secret)](SecretStore& store) { return store.write(service, account, secret); });
}

SecretStoreWorker::Call SecretStoreWorker::remove(QString service, QString account) {
    return Call(*this, [service = std::move(service), account = std::move(account)](SecretStore& store) {
        return store.remove(service, account);
    });
}

SecretStoreWorker::Call SecretStoreWorker::unlock() {
    return Call(*this, [](SecretStore& store) { return store.unlock(); });
}

// The operation ignores the store: one thread takes the jobs in order, so reaching this one means
// the earlier ones have returned.
SecretStoreWorker::Call SecretStoreWorker::barrier() {
    return Call(*this, [](SecretStore&) { return SecretResult::found(); });
}

void SecretStoreWorker::removeLater(QString service, QString account) {
    enqueue([this, service = std::move(service), account = std::move(account)] { store_.remove(service, account); });
}

}  // namespace ferrow::app
