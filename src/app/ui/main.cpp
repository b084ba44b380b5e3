// Ferrow: the desktop application. Parses the command line and runs FerrowApp.
#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <sys/prctl.h>

#include "app/core/shell/AppArguments.h"
#include "app/linux/StartupHeap.h"
#include "app/ui/FerrowApp.h"

Q_IMPORT_QML_PLUGIN(FerrowPlugin)

int main(int argc, char** argv) {
    // Before the libraries' first large allocations: fewer page faults.
    ferrow::app::StartupHeap::prepare();
    // Before anything is opened: no core dumps, and no other process of the
    // user may trace this one or copy its descriptors (the daemon connection).
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    QApplication::setApplicationName(QStringLiteral("Ferrow"));
    QApplication::setDesktopFileName(QStringLiteral("ferrow"));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList raw = QCoreApplication::arguments().mid(1);
    ferrow::app::AppArguments arguments = ferrow::app::AppArguments::parse(raw);
    if (!arguments.error.isEmpty()) {
        std::fprintf(stderr, "Ferrow: %s\n%s\n", qPrintable(arguments.error),
                     qPrintable(ferrow::app::AppArguments::usage()));
        return 2;
    }
    ferrow::app::FerrowApp app(std::move(arguments), raw);
    return app.run();
}
