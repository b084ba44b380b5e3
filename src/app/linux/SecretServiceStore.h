#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/core/foundation/SecretStore.h"

namespace ferrow::app {

// Secrets in the desktop's Secret Service (org.freedesktop.secrets on the
// session bus) through libsecret, as items of the schema
// "quenmark.Tolvane.Secret" with the attributes "service" and "account" in
// the default collection. Every libsecret call runs on the store's own worker
// thread, one at a time; the public calls wait for it. A locked collection or
// item, a missing service or any error gives `failed`: reads, writes and
// removals never ask for an unlock and never report a secret they could not
// read as absent. Without a default collection, a write makes one, which the
// desktop asks a password for (its prompt): asked once, since a write after
// a declined prompt fails at once until unlock() is called. unlock() asks the Secret Service to unlock the default
// collection and any locked item of the schema: the desktop shows its own
// prompt, and the call waits for the answer. The prompt is never dismissed
// from here (gnome-keyring 42 aborts when an open unlock prompt is
// dismissed): after cancelPrompts() the calls waiting behind an open prompt
// fail at once, no new prompt is asked for, and the store going leaves its
// worker waiting for that prompt on its own.
class SecretServiceStore : public SecretStore {
public:
    SecretServiceStore();
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    SecretResult read(const QString& service, const QString& account) override;
    SecretResult write(const QString& service, const QString& account, const QByteArray& secret) override;
    SecretResult remove(const QString& service, const QString& account) override;
    SecretResult unlock() override;
    void cancelPrompts() override;

private:
    class Connection;
    // The queue and its flags, shared with the worker thread, which may
    // outlive the store while a prompt is open.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable done;
        std::deque<std::function<void(Connection&)>> queue;
        bool stopping = false;
        // cancelPrompts() was called.
        bool promptsCancelled = false;
        // The worker waits for an unlock prompt, or for the one that makes
        // the default keyring.
        bool prompting = false;
        // Making the default keyring was declined at its prompt.
        bool creationDeclined = false;
    };

    SecretResult onWorker(std::function<SecretResult(Connection&)> work);
    static void runWorker(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread worker_;
};

}  // namespace ferrow::app
