/*
 * Finds a program that opens the desktop's user accounts page and starts it on request. refresh()
 * runs find() on a pool thread and posts the result back to the object's own thread, where
 * setCommand() stores it and open() later uses it. The worker never holds the object itself, only
 * a Shared block whose mutex and owner pointer tell it whether the object still lives. Until a
 * lookup or a direct setCommand() supplies a command, open() returns false.
 */
#include "app/core/parental/UserAccountSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <mutex>

#include "platform/DesktopEntryIndex.h"

namespace ferrow::app {

namespace {

struct Candidate {
    QString desktop;  // as named in $XDG_CURRENT_DESKTOP
    // Any one of these being installed is enough; names differ between releases and distributions.
    std::vector<std::string> desktopIds;
    QString program;
    QStringList arguments;
};

std::vector<Candidate> candidates() {
    return {
        {QStringLiteral("GNOME"),
         {"gnome-users-panel", "org.gnome.Settings", "gnome-control-center"},
         QStringLiteral("gnome-control-center"),
         {QStringLiteral("users")}},
        {QStringLiteral("KDE"),
         {"kcm_users", "systemsettings", "org.kde.systemsettings"},
         QStringLiteral("systemsettings"),
         {QStringLiteral("kcm_users")}},
    };
}

}  // namespace

// Lets the lookup reach the object while it lives.
struct UserAccountSettings::Shared {
    // Guards owner, which the worker reads and the destructor clears.
    std::mutex mutex;
    UserAccountSettings* owner = nullptr;
};

std::vector<std::filesystem::path> UserAccountSettings::defaultApplicationDirectories() {
    std::vector<std::filesystem::path> directories;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        directories.emplace_back(folder.toStdString());
    }
    return directories;
}

std::vector<std::filesystem::path> UserAccountSettings::defaultSearchPath() {
    std::vector<std::filesystem::path> folders;
    // Empty parts are skipped, so "/usr/bin::/bin" gives two folders and no empty path.
    for (const QString& folder : qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        folders.emplace_back(folder.toStdString());
    }
    return folders;
}

std::optional<UserAccountSettings::Command> UserAccountSettings::find(const Options& options) {
    std::vector<Candidate> ordered = candidates();
    const QStringList desktops = options.currentDesktop.split(u':', Qt::SkipEmptyParts);
    // Moves the current desktop's candidates to the front and keeps the order otherwise.
    // "ubuntu:GNOME" tries GNOME then KDE, "KDE" tries KDE then GNOME, and an unknown desktop
    // leaves the list as written.
    std::stable_partition(ordered.begin(), ordered.end(), [&](const Candidate& candidate) {
        return desktops.contains(candidate.desktop, Qt::CaseInsensitive);
    });
    QStringList searchPath;
    for (const auto& folder : options.searchPath) searchPath.append(QString::fromStdString(folder.string()));
    platform::DesktopEntryIndex index(options.applicationDirectories, options.searchPath);
    for (const Candidate& candidate : ordered) {
        // Qt searches the system's own path when the given list is empty, so an empty searchPath
        // does not mean that nothing is found.
        const QString found = QStandardPaths::findExecutable(candidate.program, searchPath);
        if (found.isEmpty()) continue;
        // Symbolic links are resolved first, and this resolved path is both looked up in the index
        // and returned as the program.
        const QString executable = QFileInfo(found).canonicalFilePath();
        // An installed entry of the settings application that runs this program.
        const auto entry = index.find(executable.toStdString());
        if (!entry) continue;
        // Finding an entry for the program is not sufficient: one of the candidate's known ids
        // must be installed too.
        const bool named = std::any_of(candidate.desktopIds.begin(), candidate.desktopIds.end(),
                                       [&](const std::string& id) { return index.findByDesktopId(id).has_value(); });
        if (!named) continue;
        return Command{executable, candidate.arguments};
    }
    return std::nullopt;
}

UserAccountSettings::UserAccountSettings(platform::Logger logger, QObject* parent)
    : UserAccountSettings(std::move(logger), Options(), parent) {}

UserAccountSettings::UserAccountSettings(platform::Logger logger, Options options, QObject* parent)
    : QObject(parent), logger_(std::move(logger)), options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

UserAccountSettings::~UserAccountSettings() {
    // Waits for a worker that is just posting its result. Afterwards the worker finds a null owner
    // and drops what it found.
    std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
}

void UserAccountSettings::setCommand(std::optional<Command> command) {
    if (command == command_) return;
    // Taken before the assignment, because the signal reports only a change between having a
    // command and having none. Replacing one command with another is silent.
    const bool wasAvailable = isAvailable();
    command_ = std::move(command);
    if (wasAvailable != isAvailable()) emit availableChanged();
}

void UserAccountSettings::refresh() {
    // Shared block and options are copied into the task, so it stays valid if the object is
    // destroyed during the lookup.
    QThreadPool::globalInstance()->start([shared = shared_, options = options_] {
        std::optional<Command> found = find(options);
        // Locked only after the slow lookup, and held until the call is posted, so the owner
        // cannot be destroyed in between.
        std::lock_guard lock(shared->mutex);
        if (!shared->owner) return;
        // The owner is also the context object: Qt discards the queued call if it is destroyed
        // before the call runs, so the raw pointer is not used after that.
        QMetaObject::invokeMethod(
            shared->owner, [owner = shared->owner, found = std::move(found)] { owner->setCommand(found); },
            Qt::QueuedConnection);
    });
}

bool UserAccountSettings::open() {
    if (!command_) return false;
    // True means only that the process started; it then runs on its own and its exit is not
    // watched.
    if (!QProcess::startDetached(command_->program, command_->arguments)) {
        logger_.error("Cannot open the user account settings: %s", qPrintable(command_->program));
        return false;
    }
    logger_.info("Opened the user account settings: %s %s", qPrintable(command_->program),
                 qPrintable(command_->arguments.join(u' ')));
    return true;
}

}  // namespace ferrow::app
