#pragma once

#include <QByteArray>
#include <QString>

namespace ferrow::app {

// Outcome of a SecretStore operation. `found` carries the bytes of a read;
// for a write it means stored, for a removal removed. `failed` (a locked or
// unreachable keyring, an I/O error) is never reported as `notFound`.
struct SecretResult {
    enum class Status { found, notFound, failed };

    Status status = Status::failed;
    QByteArray data;
    QString error;

    static SecretResult found(QByteArray data = {}) { return {Status::found, std::move(data), {}}; }
    static SecretResult notFound() { return {Status::notFound, {}, {}}; }
    static SecretResult failed(QString error) { return {Status::failed, {}, std::move(error)}; }

    bool isFound() const { return status == Status::found; }
};

}  // namespace ferrow::app
