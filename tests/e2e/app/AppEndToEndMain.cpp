// Entry of the application's end-to-end suite: a QApplication on the
// offscreen platform (unless the environment names another) with the
// statically linked QML module "Ferrow".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <filesystem>
#include <string>

Q_IMPORT_QML_PLUGIN(FerrowPlugin)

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
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QApplication::setApplicationName(QStringLiteral("Ferrow"));
    const PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = RUN_ALL_TESTS();
    // Reads the pages started on the global pool end before the application goes.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
