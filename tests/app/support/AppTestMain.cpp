// Test entry of the application suites: a QGuiApplication (a QApplication
// for suites with widgets) on the offscreen platform (unless the
// environment names another) around the test run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#ifdef FERROW_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

namespace {

// A runtime folder of the run's own (Qt's default, <temp>/runtime-<user>,
// would be shared with every test running beside it); removed at the end.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "ferrow-runtime-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(path_));
    }
    ~PrivateRuntimeFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const PrivateRuntimeFolder runtime;
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
