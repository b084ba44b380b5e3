#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::shared {

// A failed SQLite call: the result code and SQLite's message (what()).
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

    // The primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...), or the extended one.
    int code() const { return code_; }
    int primaryCode() const { return code_ & 0xFF; }

private:
    int code_;
};

}  // namespace ferrow::shared
