/*
 * Keeps each secret in a file whose name is a hash of service and account. Reading, writing and
 * removing first refuse names with NUL, then take the mutex, so calls on one store run one after
 * another. A write goes to a temporary file beside the target, is synced, and only then renamed
 * over it; a failure before the rename leaves the old secret in place. System errors come back as
 * failed results with the errno text, while a missing file is reported as not found.
 */
#include "app/core/foundation/FileSecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ferrow::app {

namespace {

// In bytes, inclusive: a secret of exactly 1048576 bytes is still written and read.
constexpr qint64 maximumSecretSize = 1024 * 1024;

// Reads errno when called, so call it before any other system call can overwrite the error.
QString errnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(std::strerror(errno)));
}

// Both stores refuse NUL in names (the keyring's attributes cannot hold it).
bool hasNul(const QString& service, const QString& account) {
    return service.contains(QChar(u'\0')) || account.contains(QChar(u'\0'));
}

const QString nulError = QStringLiteral("a secret name holds a NUL character");

}  // namespace

FileSecretStore::FileSecretStore(QString directory) : FileSecretStore(std::move(directory), Options()) {}

FileSecretStore::FileSecretStore(QString directory, Options options)
    : directory_(QDir::cleanPath(std::move(directory))), options_(std::move(options)) {
    // An empty std::function would throw when called, so the system's rename fills the gap.
    if (!options_.rename) options_.rename = [](const char* from, const char* to) { return ::rename(from, to); };
}

QString FileSecretStore::pathFor(const QString& service, const QString& account) const {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    // Lengths first, so ("ab", "c") and ("a", "bc") differ.
    hash.addData(QByteArray::number(s.size()) + ':' + s);
    // With the lengths, ("ab", "c") hashes "2:ab1:c" and ("a", "bc") hashes "1:a2:bc"; without
    // them both would hash "abbc"-like runs of the same letters.
    hash.addData(QByteArray::number(a.size()) + ':' + a);
    return directory_ + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".secret");
}

bool FileSecretStore::ensureDirectory(QString& error) const {
    if (!QDir().mkpath(directory_)) {
        error = QStringLiteral("cannot create %1").arg(directory_);
        return false;
    }
    // Set on every write, because mkpath accepts a directory that already exists, whatever its
    // mode.
    if (::chmod(QFile::encodeName(directory_).constData(), 0700) != 0) {
        error = errnoText("chmod");
        return false;
    }
    return true;
}

SecretResult FileSecretStore::read(const QString& service, const QString& account) {
    if (hasNul(service, account)) return SecretResult::failed(nulError);
    std::lock_guard lock(mutex_);
    const QByteArray path = QFile::encodeName(pathFor(service, account));
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return SecretResult::notFound();
        return SecretResult::failed(errnoText("open"));
    }
    struct stat info {};
    // Checks the open descriptor, not the path, so the facts belong to the very file that is read
    // below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumSecretSize) {
        ::close(fd);
        return SecretResult::failed(QStringLiteral("not a secret file"));
    }
    QByteArray data;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Built before the close, which may change errno.
            SecretResult failure = SecretResult::failed(errnoText("read"));
            ::close(fd);
            return failure;
        }
        if (n == 0) break;
        data.append(buffer, n);
    }
    ::close(fd);
    return SecretResult::found(data);
}

SecretResult FileSecretStore::write(const QString& service, const QString& account, const QByteArray& secret) {
    if (hasNul(service, account)) return SecretResult::failed(nulError);
    std::lock_guard lock(mutex_);
    if (secret.size() > maximumSecretSize) return SecretResult::failed(QStringLiteral("secret larger than 1 MiB"));
    QString error;
    if (!ensureDirectory(error)) return SecretResult::failed(error);
    const QByteArray target = QFile::encodeName(pathFor(service, account));
    // In the same directory as the target, since rename cannot cross file systems. The name is
    // fixed per secret; the mutex keeps two writes of this store from using it at once.
    const QByteArray temporary = target + ".tmp";
    int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return SecretResult::failed(errnoText("open"));
    // The mode given to open counts only when the file is created; a leftover temporary file would
    // keep its old one.
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype offset = 0;
    while (ok && offset < secret.size()) {
        ssize_t n = ::write(fd, secret.constData() + offset, static_cast<size_t>(secret.size() - offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure too, or the loop might never advance.
        if (n <= 0) ok = false;
        else offset += n;
    }
    // The bytes must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close and unlink may overwrite errno, so the cause is kept aside and put back for errnoText.
    int savedErrno = errno;
    ::close(fd);
    if (ok && options_.rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        errno = savedErrno;
        return SecretResult::failed(errnoText("write"));
    }
    // Syncing the directory makes the rename itself durable. A failure here is not reported, as
    // the new secret is already in place.
    int dirFd = ::open(QFile::encodeName(directory_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return SecretResult::found();
}

SecretResult FileSecretStore::remove(const QString& service, const QString& account) {
    if (hasNul(service, account)) return SecretResult::failed(nulError);
    std::lock_guard lock(mutex_);
    const QByteArray path = QFile::encodeName(pathFor(service, account));
    if (::unlink(path.constData()) != 0) {
        if (errno == ENOENT) return SecretResult::notFound();
        return SecretResult::failed(errnoText("unlink"));
    }
    return SecretResult::found();
}

}  // namespace ferrow::app
