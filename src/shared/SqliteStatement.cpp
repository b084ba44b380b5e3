/*
 * Carries one SQLite statement from compilation to finalization and turns failing result codes
 * into SqliteError. A caller binds values, steps, reads columns after each step that returned
 * true, and resets before running the statement again. The message comes from the connection,
 * which keeps only its latest error, so it is fetched straight after the failing call.
 */
#include "shared/SqliteStatement.h"

#include <sqlite3.h>

#include <climits>

#include "shared/SqliteError.h"

namespace ferrow::shared {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
    // SQLite takes the length as an int, and a negative one means "read up to the first NUL",
    // which a string_view need not have.
    if (sql.size() > static_cast<size_t>(INT_MAX)) throw SqliteError(SQLITE_TOOBIG, "statement too long");
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when the constructor throws, so the handle is released here.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        fail(rc);
    }
    // Blank or comment-only SQL compiles with SQLITE_OK but yields no statement.
    if (statement_ == nullptr) throw SqliteError(SQLITE_MISUSE, "empty statement");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

// The source is left with null, which sqlite3_finalize ignores, so the statement is finalized
// once.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : db_(other.db_), statement_(other.statement_) {
    other.statement_ = nullptr;
}

void SqliteStatement::fail(int code) const { throw SqliteError(code, sqlite3_errmsg(db_)); }

SqliteStatement& SqliteStatement::bind(int index, const SQLiteBinding& binding) {
    int rc = SQLITE_OK;
    switch (binding.kind()) {
        case SQLiteBinding::Kind::text: {
            const auto& text = binding.textValue();
            rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case SQLiteBinding::Kind::int64: rc = sqlite3_bind_int64(statement_, index, binding.int64Value()); break;
        case SQLiteBinding::Kind::real: rc = sqlite3_bind_double(statement_, index, binding.realValue()); break;
        case SQLiteBinding::Kind::null: rc = sqlite3_bind_null(statement_, index); break;
    }
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bindAll(const std::vector<SQLiteBinding>& values) {
    // values[0] goes to parameter 1. With two values for three parameters, the third keeps its
    // earlier binding, or NULL if it had none; a surplus value fails with SQLITE_RANGE.
    for (size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
    return *this;
}

SqliteStatement& SqliteStatement::bindText(int index, std::string_view text) {
    const int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bindInt64(int index, int64_t value) {
    const int rc = sqlite3_bind_int64(statement_, index, value);
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    const int rc = sqlite3_bind_null(statement_, index);
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(rc);
}

void SqliteStatement::reset() {
    // The result is ignored because it only repeats the error of the last step. Resetting keeps
    // the bindings, so they are cleared separately, which also drops pointers set by bindText.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int SqliteStatement::columnCount() const { return sqlite3_column_count(statement_); }

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

int64_t SqliteStatement::columnInt64(int column) const { return sqlite3_column_int64(statement_, column); }

int32_t SqliteStatement::columnInt(int column) const { return sqlite3_column_int(statement_, column); }

std::optional<std::string> SqliteStatement::columnText(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return std::nullopt;
    // Asked after the text, since fetching that may convert the value to UTF-8 and change its byte
    // count. Using the count keeps embedded NULs.
    const int length = sqlite3_column_bytes(statement_, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

}  // namespace ferrow::shared
