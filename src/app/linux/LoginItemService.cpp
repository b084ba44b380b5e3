/*
 * Keeps launch at login as the presence of one file, with its path and text both computed from the
 * options. setRegistered() writes or removes that file, and isRegistered() looks at the disk again
 * on each call, so no state is held in memory that could disagree with it.
 */
#include "app/linux/LoginItemService.h"

#include <QFileInfo>

#include "app/linux/AlwaysOnAgent.h"
#include "app/linux/AtomicFile.h"

namespace ferrow::app {

LoginItemService::LoginItemService(Options options, platform::Logger logger)
    : options_(std::move(options)), logger_(std::move(logger)) {}

QString LoginItemService::entryPath() const {
    return options_.configDirectory + QStringLiteral("/autostart/") + QLatin1String(entryName);
}

QString LoginItemService::entry() const {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Ferrow\n"
               "Comment=Starts Ferrow when you log in\n"
               "Exec=%1 --autostart\n"
               "Icon=ferrow\n"
               "Terminal=false\n"
               "NoDisplay=true\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(AlwaysOnAgent::desktopWord(options_.executable));
}

bool LoginItemService::isRegistered() const {
    const QFileInfo info(entryPath());
    // QFileInfo::isFile() follows symbolic links, so without the second test a link to a regular
    // file would count as registered.
    return info.isFile() && !info.isSymLink();
}

bool LoginItemService::setRegistered(bool enabled, FailureReason& error) {
    bool ok = false;
    if (enabled) {
        ok = AtomicFile::write(entryPath(), entry().toUtf8(), 0644, error);
    } else {
        bool removed = false;
        ok = AtomicFile::remove(entryPath(), removed, error);
    }
    if (!ok) {
        logger_.error("Failed to set launch at login: %s", qPrintable(error.logText()));
        return false;
    }
    logger_.info(enabled ? "Launch at login registered" : "Launch at login unregistered");
    return true;
}

}  // namespace ferrow::app
