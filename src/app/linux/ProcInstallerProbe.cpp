/*
 * Searches a proc-style folder for a process whose command name is in a fixed list. The search
 * runs on a pool thread, and its result is queued to the application object's thread, where the
 * callback is called.
 */
#include "app/linux/ProcInstallerProbe.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace ferrow::app {

ProcInstallerProbe::ProcInstallerProbe(QString procDirectory, QObject* parent)
    : QObject(parent), procDirectory_(std::move(procDirectory)) {}

const QStringList& ProcInstallerProbe::installerNames() {
    static const QStringList names = {QStringLiteral("dpkg"), QStringLiteral("apt"), QStringLiteral("apt-get")};
    return names;
}

bool ProcInstallerProbe::scan(const QString& procDirectory) {
    const std::string folder = procDirectory.toStdString();
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same answer as no installer running.
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Process folders are named by pid, which has no leading zero: "4312" passes, "self" and
        // ".." do not.
        if (name[0] < '1' || name[0] > '9') continue;
        // The process may end at any moment: a failed open or read skips it.
        const std::string comm = folder + "/" + name + "/comm";
        int fd = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[64];
        const ssize_t length = ::read(fd, buffer, sizeof(buffer) - 1);
        ::close(fd);
        if (length <= 0) continue;
        // The kernel ends comm with a newline: "apt\n" must become "apt" to match, while "aptd"
        // still does not.
        QString command = QString::fromLocal8Bit(buffer, length).trimmed();
        if (installerNames().contains(command)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

void ProcInstallerProbe::isInstallerRunning(std::function<void(bool running)> answer) {
    QPointer<ProcInstallerProbe> self(this);
    // Copied here so that the worker reads no member of a probe that may be destroyed meanwhile.
    const QString folder = procDirectory_;
    QThreadPool::globalInstance()->start([self, folder, answer = std::move(answer)]() mutable {
        const bool running = scan(folder);
        // Back on the main thread; the probe is looked at only there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, running, answer = std::move(answer)] {
                if (self) answer(running);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace ferrow::app
