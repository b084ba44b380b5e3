#pragma once

#include <QByteArray>
#include <QString>

#include "app/core/foundation/SecretResult.h"

namespace ferrow::app {

// Secrets by service and account (the keychain's generic passwords). Calls
// block until the store has answered and are safe from any thread; callers
// keep them off the main thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual SecretResult read(const QString& service, const QString& account) = 0;
    // Adds or replaces; `found` when stored.
    virtual SecretResult write(const QString& service, const QString& account, const QByteArray& secret) = 0;
    // `found` when removed, `notFound` when there was nothing to remove.
    virtual SecretResult remove(const QString& service, const QString& account) = 0;
    // Asks for a locked store to be unlocked (the desktop shows its own
    // prompt; the call waits for the answer): `found` once unlocked,
    // `notFound` when nothing was locked, `failed` when it stays locked (the
    // prompt was dismissed) or could not be asked. Reads, writes and
    // removals never ask (but for the prompt that makes a missing keyring,
    // once, which this call allows again). A store without a lock has
    // nothing to unlock.
    virtual SecretResult unlock() { return SecretResult::notFound(); }
    // The application is going: a wait for the prompt ends (the unlock
    // fails) and every later unlock() fails at once. From any thread.
    virtual void cancelPrompts() {}
};

}  // namespace ferrow::app
