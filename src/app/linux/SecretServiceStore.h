#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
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
// read as absent. unlock() asks the Secret Service to unlock the default
// collection and any locked item of the schema: the desktop shows its own
// prompt, and the call waits for the answer.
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

private:
    class Connection;

    SecretResult onWorker(std::function<SecretResult(Connection&)> work);
    void runWorker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(Connection&)>> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace ferrow::app
