// Test entry of the application suites: a QGuiApplication (a QApplication
// for suites with widgets) on the offscreen platform (unless the
// environment names another) around the test run.
#include <gtest/gtest.h>

#include "PrivateRuntimeFolder.h"

#ifdef FERROW_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const ferrow::test::PrivateRuntimeFolder runtime;
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
