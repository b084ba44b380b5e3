/*
 * Appends log records to one vector and answers queries about it; every method holds the same
 * mutex, so logging threads and the inspecting thread may differ.
 */
#include "platform/CaptureLogSink.h"

namespace ferrow::platform {

void CaptureLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep writing.
std::vector<LogRecord> CaptureLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> CaptureLogSink::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& record : records_) result.push_back(record.message);
    return result;
}

// Case-sensitive substring search; an empty text matches as soon as one record exists.
bool CaptureLogSink::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_) {
        if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
}

bool CaptureLogSink::contains(LogLevel level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_) {
        if (record.level == level && record.message.find(text) != std::string::npos) return true;
    }
    return false;
}

void CaptureLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace ferrow::platform
