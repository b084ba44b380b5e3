/*
 * Finds a folder for runtime files by asking Qt first and falling back to one below the user's
 * cache. locate() returns Qt's answer unchanged when there is one; otherwise privateFolder()
 * creates the fallback, checks its type, owner and mode, and logs a failure before returning an
 * empty string.
 */
#include "app/core/foundation/RuntimeDirectory.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrow::app {

namespace {

// The host name as a file name: letters, digits, dots and dashes.
QString hostPart() {
    // Other characters are dropped, not replaced: "my_host.lan" becomes "myhost.lan".
    QString name;
    for (const QChar c : QSysInfo::machineHostName()) {
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            name += c;
        } else if (c == u'.' || c == u'-') {
            name += c;
        }
    }
    if (name.isEmpty() || name.startsWith(u'.')) name = QStringLiteral("localhost");
    return name.left(64);
}

}  // namespace

QString RuntimeDirectory::locate(const platform::Logger& logger) {
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!standard.isEmpty()) return standard;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString own = privateFolder(cache, logger);
    if (!own.isEmpty()) logger.warning("No usable runtime folder of this user: using %s", qPrintable(own));
    return own;
}

QString RuntimeDirectory::privateFolder(const QString& cacheDirectory, const platform::Logger& logger) {
    if (cacheDirectory.isEmpty()) {
        logger.error("No runtime folder: no cache folder either");
        return {};
    }
    const QString parent = cacheDirectory + QStringLiteral("/Ferrow");
    const QString path = parent + QStringLiteral("/runtime-") + hostPart();
    const QByteArray native = QFile::encodeName(path);
    // mkdir gets the mode at creation, so the folder does not start out open to others. One that
    // already exists is accepted here and has to pass the checks below.
    if (!QDir().mkpath(parent) || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)) {
        logger.error("Cannot create the runtime folder %s: %s", native.constData(), std::strerror(errno));
        return {};
    }
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link fails the folder test even when it
    // points to a folder.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        logger.error("The runtime folder %s is not a folder of this user", native.constData());
        return {};
    }
    // An existing folder may carry other bits; the mask 07777 includes the set-ID and sticky bits,
    // so 02700 is reset as well.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        logger.error("Cannot make the runtime folder %s private: %s", native.constData(), std::strerror(errno));
        return {};
    }
    return path;
}

}  // namespace ferrow::app
