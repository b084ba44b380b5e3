#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::shared {

// Failure to decode a JSON record. The path names the offending value
// ("entries.adsTrackersPro.sourceURL"); empty for the top level.
class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        typeMismatch,   // a value of the wrong JSON type or a fraction for an integer
        valueNotFound,  // null where a value is required
        keyNotFound,    // a required key is missing
        dataCorrupted,  // not JSON, an unknown key string, a number out of range
    };

    DecodingError(Kind kind, std::string path, std::string message);

    static DecodingError typeMismatch(std::string path, const std::string& expected, const std::string& found);
    static DecodingError valueNotFound(std::string path, const std::string& expected);
    static DecodingError keyNotFound(std::string path, const std::string& key);
    static DecodingError dataCorrupted(std::string path, std::string message);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& message() const { return message_; }
    std::string description() const { return what(); }

    // The same error seen from one level up: `component` is put in front of the path.
    DecodingError prefixed(const std::string& component) const;

private:
    Kind kind_;
    std::string path_;
    std::string message_;
};

}  // namespace ferrow::shared
