/*
 * Installs and removes two ways of starting the application at login: a desktop autostart entry
 * and a systemd user unit that also restarts it. setAlwaysOnMode() picks registerAgent() or
 * unregisterAgent(), which write or remove both files and call systemctl only while a user manager
 * is there. Registering stops at the first failure; unregistering goes on and reports the first
 * one. No mode is remembered here: the files are the state.
 */
#include "app/linux/AlwaysOnAgent.h"

#include <sys/stat.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/linux/AtomicFile.h"
#include "platform/ProcessRunner.h"

namespace ferrow::app {

namespace {

// A quoted command word for ExecStart= of a unit: backslash escapes inside
// double quotes, "%" and "$" doubled (systemd expands both).
QString unitWord(const QString& word) {
    QString quoted = QStringLiteral("\"");
    // The path a$b"c becomes "a$$b\"c" with its outer quotes, which systemd reads back as the
    // original.
    for (QChar c : word) {
        if (c == u'"' || c == u'\\') quoted += u'\\';
        if (c == u'%' || c == u'$') quoted += c;
        quoted += c;
    }
    return quoted + u'"';
}

bool writeFile(const QString& path, const QString& contents, FailureReason& error) {
    return AtomicFile::write(path, contents.toUtf8(), 0644, error);
}

bool removeFile(const QString& path, bool& removed, FailureReason& error) {
    return AtomicFile::remove(path, removed, error);
}

}  // namespace

// A quoted command word for Exec= of a desktop entry: the quoting rule's
// backslashes are themselves escaped by the string rule, and "%" is doubled.
QString AlwaysOnAgent::desktopWord(const QString& word) {
    QString quoted = QStringLiteral("\"");
    // A dollar sign gets two backslashes before it: the string rule makes them one, and the
    // quoting rule then uses that one up. A backslash becomes four, read as two and then as one.
    for (QChar c : word) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += QStringLiteral("\\\\");
        if (c == u'\\') quoted += QStringLiteral("\\");
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

AlwaysOnAgent::AlwaysOnAgent(Options options, platform::Logger logger)
    : options_(std::move(options)), logger_(std::move(logger)) {}

QString AlwaysOnAgent::autostartPath() const {
    return options_.configDirectory + QStringLiteral("/autostart/") + QLatin1String(autostartName);
}

QString AlwaysOnAgent::unitPath() const {
    return options_.configDirectory + QStringLiteral("/systemd/user/") + QLatin1String(unitName);
}

// Only the existence of the manager's socket is tested, with no connection made. Without a runtime
// directory there is nowhere to look, so the answer is no.
bool AlwaysOnAgent::userManagerRuns() const {
    if (options_.runtimeDirectory.isEmpty()) return false;
    struct stat info {};
    const QByteArray path = QFile::encodeName(options_.runtimeDirectory + QStringLiteral("/systemd/private"));
    return ::stat(path.constData(), &info) == 0;
}

QString AlwaysOnAgent::autostartEntry() const {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Ferrow\n"
               "Comment=Keeps Ferrow running\n"
               "Exec=%1 --autostart\n"
               "NoDisplay=true\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(desktopWord(options_.executable));
}

// Restart=always would start a second instance again every 5 seconds for as long as the first one
// runs; exiting with alreadyRunningExitStatus is what ends that loop.
QString AlwaysOnAgent::unitFile() const {
    return QStringLiteral(
               "[Unit]\n"
               "Description=Ferrow keep-alive agent\n"
               "PartOf=graphical-session.target\n"
               "After=graphical-session.target\n"
               "\n"
               "[Service]\n"
               "ExecStart=%1 --autostart\n"
               "Restart=always\n"
               "RestartSec=5\n"
               "RestartPreventExitStatus=%2\n"
               "\n"
               "[Install]\n"
               "WantedBy=graphical-session.target\n")
        .arg(unitWord(options_.executable))
        .arg(alreadyRunningExitStatus);
}

// Blocks until systemctl ends or the time limit passes. `error` is written only on failure, which
// lets callers chain calls and keep an earlier reason.
bool AlwaysOnAgent::systemctl(const QStringList& arguments, FailureReason& error) const {
    platform::ProcessRunner::Options run;
    run.executable = QFile::encodeName(options_.systemctl).toStdString();
    run.arguments.push_back("--user");
    for (const QString& argument : arguments) run.arguments.push_back(argument.toStdString());
    // systemctl --user finds the user's manager through this variable.
    run.environment.push_back("XDG_RUNTIME_DIR=" + options_.runtimeDirectory.toStdString());
    run.timeLimit = options_.timeLimit;
    platform::ProcessRunner runner(run);
    const platform::ProcessRunner::Result result = runner.run();
    if (result.succeeded()) return true;
    const QString command = QStringLiteral("systemctl --user %1").arg(arguments.join(u' '));
    // The flag passed to serviceManager() is false where systemctl gave no result (not launched or
    // timed out) and true where it ended with a failing status or a signal.
    if (!result.launched()) {
        error = FailureReason::serviceManager(
            false, QStringLiteral("%1: %2").arg(command, QString::fromUtf8(std::strerror(result.launchError))));
    } else if (result.timedOut) {
        error = FailureReason::serviceManager(false, QStringLiteral("%1: timed out").arg(command));
    } else {
        // Only the first line of the error output is kept, so the reason stays on one line.
        const QString output = QString::fromUtf8(result.standardError).trimmed().section(u'\n', 0, 0);
        QString detail = result.exitStatus
                             ? QStringLiteral("%1: exit status %2").arg(command).arg(*result.exitStatus)
                             : QStringLiteral("%1: ended by signal %2").arg(command).arg(result.signal.value_or(0));
        if (!output.isEmpty()) detail += QStringLiteral(": ") + output;
        error = FailureReason::serviceManager(true, detail);
    }
    return false;
}

// The autostart entry goes first because it works without a service manager; the unit file has to
// be in place before systemctl is asked about it.
bool AlwaysOnAgent::registerAgent(FailureReason& error) {
    if (!writeFile(autostartPath(), autostartEntry(), error)) return false;
    if (!writeFile(unitPath(), unitFile(), error)) return false;
    if (!userManagerRuns()) return true;  // the autostart entry starts it at the next login
    // The reload makes the manager read the unit file just written, and enable then links it to
    // graphical-session.target. Enabling does not start the unit in the running session.
    return systemctl({QStringLiteral("daemon-reload")}, error) &&
           systemctl({QStringLiteral("enable"), QLatin1String(unitName)}, error);
}

// Each step runs even if an earlier one failed, so as much as possible is removed. If disable
// times out and the autostart entry cannot be removed either, `error` names the timeout and the
// result is false.
bool AlwaysOnAgent::unregisterAgent(FailureReason& error) {
    bool ok = true;
    const bool manager = userManagerRuns();
    // Disabling comes before the removal because systemctl needs the unit file to find the links
    // to take away. It does not stop an instance that is running.
    if (manager && QFileInfo::exists(unitPath())) {
        ok = systemctl({QStringLiteral("disable"), QLatin1String(unitName)}, error) && ok;
    }
    bool removedUnit = false;
    bool removedEntry = false;
    // Later steps report into their own variable, copied to `error` only while `ok` still holds,
    // so the first failure is not overwritten.
    FailureReason stepError;
    if (!removeFile(unitPath(), removedUnit, stepError)) {
        if (ok) error = stepError;
        ok = false;
    }
    if (!removeFile(autostartPath(), removedEntry, stepError)) {
        if (ok) error = stepError;
        ok = false;
    }
    // The manager has a unit to forget only if the file was really removed by this call.
    if (manager && removedUnit) {
        FailureReason reloadError;
        if (!systemctl({QStringLiteral("daemon-reload")}, reloadError)) {
            if (ok) error = reloadError;
            ok = false;
        }
    }
    return ok;
}

// For callers that need no reason: the failure is logged here, while the other overload hands it
// back without logging it.
bool AlwaysOnAgent::setAlwaysOnMode(bool enabled) {
    FailureReason error;
    if (!setAlwaysOnMode(enabled, error)) {
        logger_.error("Failed to set always-on mode: %s", qPrintable(error.logText()));
        return false;
    }
    return true;
}

bool AlwaysOnAgent::setAlwaysOnMode(bool enabled, FailureReason& error) {
    if (!(enabled ? registerAgent(error) : unregisterAgent(error))) return false;
    logger_.info(enabled ? "Always-on agent registered" : "Always-on agent unregistered");
    return true;
}

}  // namespace ferrow::app
