/*
 * Writes or removes a file with POSIX calls and turns each failure into a FailureReason, mostly
 * built from errno. A write runs in a fixed order: folder, temporary file, mode, bytes, fsync,
 * close, rename. A failure at any step after the temporary file exists unlinks it, so the target
 * keeps its old content.
 */
#include "app/linux/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ferrow::app {

namespace {

FailureReason reason(const QString& path, int number, bool removing = false) {
    return FailureReason::file(number, removing, QStringLiteral("%1: %2").arg(path, QString::fromUtf8(std::strerror(number))));
}

}  // namespace

bool AtomicFile::write(const QString& path, const QByteArray& contents, mode_t mode, FailureReason& error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = FailureReason::folder(QStringLiteral("cannot create %1").arg(folder));
        return false;
    }
    // The temporary file shares the target's folder because rename() cannot cross file systems.
    // For /a/b.conf the template is /a/.b.conf.XXXXXX, and mkostemp() fills in the X's in this
    // buffer.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(path).fileName() +
                                             QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = reason(folder, errno);
        return false;
    }
    // The error number comes in by value, so close() and unlink() cannot change it before it is
    // reported.
    auto fail = [&](int number) {
        ::close(fd);
        ::unlink(temporary.constData());
        error = reason(path, number);
        return false;
    };
    // mkostemp() creates the file with mode 0600; fchmod() ignores the umask, so the result has
    // exactly `mode`.
    if (::fchmod(fd, mode) != 0) return fail(errno);
    const char* data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0) return fail(errno);
    // The descriptor is released even when close() fails, so this branch must not use fail(),
    // which would close it again.
    if (::close(fd) != 0) {
        const int number = errno;
        ::unlink(temporary.constData());
        error = reason(path, number);
        return false;
    }
    // rename() replaces the entry at the path, a symbolic link included.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int number = errno;
        ::unlink(temporary.constData());
        error = reason(path, number);
        return false;
    }
    return true;
}

bool AtomicFile::remove(const QString& path, bool& removed, FailureReason& error) {
    removed = false;
    if (::unlink(QFile::encodeName(path).constData()) == 0) {
        removed = true;
        return true;
    }
    if (errno == ENOENT) return true;
    error = reason(path, errno, true);
    return false;
}

}  // namespace ferrow::app
