#pragma once

#include <stdlib.h>

#include <QByteArray>
#include <QtGlobal>
#include <filesystem>
#include <string>
#include <system_error>

namespace ferrow::test {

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

}  // namespace ferrow::test
