/*
 * Holds one value to bind to a statement, tagged with its kind. The named constructors are the way
 * in, since the real one is private, and a reader looks at kind() before picking the matching
 * getter.
 */
#pragma once

#include <cstdint>
#include <string>

namespace ferrow::shared {

// A statement parameter value: text, 64-bit integer, double or NULL.
class SQLiteBinding {
public:
    enum class Kind { text, int64, real, null };

    static SQLiteBinding text(std::string value) { return SQLiteBinding(Kind::text, std::move(value), 0, 0); }
    static SQLiteBinding int64(int64_t value) { return SQLiteBinding(Kind::int64, {}, value, 0); }
    static SQLiteBinding real(double value) { return SQLiteBinding(Kind::real, {}, 0, value); }
    static SQLiteBinding null() { return SQLiteBinding(Kind::null, {}, 0, 0); }

    Kind kind() const { return kind_; }
    const std::string& textValue() const { return text_; }
    int64_t int64Value() const { return integer_; }
    double realValue() const { return real_; }

    // Fields a kind does not use are empty or zero, so they never make equal values differ. Two
    // nulls compare equal, unlike in SQL.
    bool operator==(const SQLiteBinding&) const = default;

private:
    SQLiteBinding(Kind kind, std::string text, int64_t integer, double real)
        : kind_(kind), text_(std::move(text)), integer_(integer), real_(real) {}

    Kind kind_;
    std::string text_;
    int64_t integer_;
    double real_;
};

}  // namespace ferrow::shared
