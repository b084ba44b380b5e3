#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/core/system/InstallerProbe.h"

namespace ferrow::app {

// The system installer on this desktop is a running package manager: a
// process named dpkg, apt or apt-get in /proc. The folder is read on a
// worker thread; entries that cannot be read or vanish meanwhile are
// skipped. Answers on the main thread, never after the probe has gone.
class ProcInstallerProbe : public QObject, public InstallerProbe {
    Q_OBJECT
public:
    explicit ProcInstallerProbe(QString procDirectory = QStringLiteral("/proc"), QObject* parent = nullptr);

    static const QStringList& installerNames();
    // Reads the folder now, on the calling thread.
    static bool scan(const QString& procDirectory);

    void isInstallerRunning(std::function<void(bool running)> answer) override;

private:
    QString procDirectory_;
};

}  // namespace ferrow::app
