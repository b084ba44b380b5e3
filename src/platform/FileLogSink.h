#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/LogSink.h"

namespace ferrow::platform {

// Appends one line per record to a log file. The file is opened without
// following a symbolic link, created with mode 0640, and accepted only when it
// is a regular file owned by the effective user; otherwise the constructor
// throws std::system_error.
//
// With a size limit, a file grown past it is moved to <path>.1 before the next
// line (.1 to .2 and so on, the oldest of `backups` dropped) and a new file
// started; a file that vanished or was replaced is reopened the same way.
// Failures after construction drop lines, never throw.
class FileLogSink : public LogSink {
public:
    struct Rotation {
        uint64_t maxSize = 0;  // 0: never rotate
        int backups = 3;
    };

    explicit FileLogSink(const std::filesystem::path& path);
    FileLogSink(const std::filesystem::path& path, Rotation rotation);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    void write(const LogRecord& record) override;

private:
    // The opened file, or -1 with errno set.
    int openFile() const;
    void rotateIfNeeded();

    std::string path_;
    Rotation rotation_;
    int fd_ = -1;
    std::mutex mutex_;
};

}  // namespace ferrow::platform
