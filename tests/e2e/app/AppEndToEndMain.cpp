// Entry of the application's end-to-end suite: a QApplication on the
// offscreen platform (unless the environment names another) with the
// statically linked QML module "Ferrow".
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include "app/support/PrivateRuntimeFolder.h"

Q_IMPORT_QML_PLUGIN(FerrowPlugin)

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QApplication::setApplicationName(QStringLiteral("Ferrow"));
    const ferrow::test::PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = RUN_ALL_TESTS();
    // Reads the pages started on the global pool end before the application goes.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
