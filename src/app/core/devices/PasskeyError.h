/*
 * Defines the exception that passkey operations throw, told apart by its kind. The private
 * constructor leaves the named factories as the way to make one.
 */
#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace ferrow::app {

// The failure of a passkey ceremony. `canceled` has no text of its own.
class PasskeyError : public std::exception {
public:
    enum class Kind { canceled, noCredential, invalidServerResponse };

    static PasskeyError canceled() { return PasskeyError(Kind::canceled); }
    static PasskeyError noCredential() { return PasskeyError(Kind::noCredential); }
    static PasskeyError invalidServerResponse() { return PasskeyError(Kind::invalidServerResponse); }

    Kind kind() const { return kind_; }
    std::optional<QString> errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

    // Compares the kind alone, so errors whose texts were built in different languages are still
    // equal.
    bool operator==(const PasskeyError& other) const { return kind_ == other.kind_; }

private:
    explicit PasskeyError(Kind kind);

    Kind kind_;
    // Stored because what() returns a pointer into it, valid as long as the error lives.
    std::string what_;
};

}  // namespace ferrow::app
