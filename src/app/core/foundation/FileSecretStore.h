#pragma once

#include <QString>
#include <functional>
#include <mutex>

#include "app/core/foundation/SecretStore.h"

namespace ferrow::app {

// Secrets as files in one directory (0700), one file (0600) per service and
// account, named by the SHA-256 of both, so no name can reach outside the
// directory. Writes replace atomically (temporary file, fsync, rename).
class FileSecretStore : public SecretStore {
public:
    struct Options {
        // Replaces the temporary file by the secret's file (tests inject failures).
        std::function<int(const char* from, const char* to)> rename;
    };

    explicit FileSecretStore(QString directory);
    FileSecretStore(QString directory, Options options);

    SecretResult read(const QString& service, const QString& account) override;
    SecretResult write(const QString& service, const QString& account, const QByteArray& secret) override;
    SecretResult remove(const QString& service, const QString& account) override;

    // The file that holds the secret of `service` and `account`.
    QString pathFor(const QString& service, const QString& account) const;

private:
    bool ensureDirectory(QString& error) const;

    QString directory_;
    Options options_;
    std::mutex mutex_;
};

}  // namespace ferrow::app
