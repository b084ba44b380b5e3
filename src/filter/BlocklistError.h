/*
 * Pairs each kind of loading error with its own message: the constructor is private, so callers go
 * through the named factories and cannot give a kind the wrong text.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::filter {

// Errors of the filter's legacy loader; what() is the description.
class BlocklistError : public std::runtime_error {
public:
    enum class Kind { invalidFormat, loadFailed, fileTooLarge };

    static BlocklistError invalidFormat(const std::string& text) {
        return BlocklistError(Kind::invalidFormat, "Invalid blocklist format: " + text);
    }
    // Only the text of the cause is kept; its type is lost to the catcher.
    static BlocklistError loadFailed(const std::exception& error) {
        return BlocklistError(Kind::loadFailed, std::string("Failed to load blocklist: ") + error.what());
    }
    static BlocklistError fileTooLarge() { return BlocklistError(Kind::fileTooLarge, "Blocklist file exceeds maximum size"); }

    Kind kind() const { return kind_; }

private:
    BlocklistError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

}  // namespace ferrow::filter
