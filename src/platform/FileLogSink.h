#pragma once

#include <filesystem>
#include <mutex>

#include "platform/LogSink.h"

namespace ferrow::platform {

// Appends one line per record to a log file. The file is opened without
// following a symbolic link, created with mode 0640, and accepted only when it
// is a regular file owned by the effective user; otherwise the constructor
// throws std::system_error.
class FileLogSink : public LogSink {
public:
    explicit FileLogSink(const std::filesystem::path& path);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    void write(const LogRecord& record) override;

private:
    int fd_ = -1;
    std::mutex mutex_;
};

}  // namespace ferrow::platform
