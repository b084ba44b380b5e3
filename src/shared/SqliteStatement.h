#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/SQLiteBinding.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ferrow::shared {

// One prepared statement of a connection; finalized with the object.
// Errors throw SqliteError.
class SqliteStatement {
public:
    // Prepares the first statement of `sql`.
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1; text is copied by SQLite.
    SqliteStatement& bind(int index, const SQLiteBinding& value);
    SqliteStatement& bindAll(const std::vector<SQLiteBinding>& values);
    // The same without a copy: the text must stay as it is until the
    // statement has run and been reset.
    SqliteStatement& bindText(int index, std::string_view text);
    SqliteStatement& bindInt64(int index, int64_t value);
    SqliteStatement& bindNull(int index);

    // True when a row is ready, false when the statement has finished.
    bool step();
    // Ready to run again, with no read transaction left open and no bindings.
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    int64_t columnInt64(int column) const;  // NULL reads as 0
    int32_t columnInt(int column) const;    // NULL reads as 0
    std::optional<std::string> columnText(int column) const;

private:
    [[noreturn]] void fail(int code) const;

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace ferrow::shared
