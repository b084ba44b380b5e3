#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ferrow::format {

// Failure of decoding a JSON document into a typed record: malformed JSON,
// a missing key, a value of the wrong type, or a value the record refuses.
class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        dataCorrupted,
        keyNotFound,
        typeMismatch,
        valueNotFound,
    };

    static DecodingError dataCorrupted(std::vector<std::string> codingPath, std::string debugDescription);
    static DecodingError keyNotFound(std::vector<std::string> codingPath, const std::string& key);
    static DecodingError typeMismatch(std::vector<std::string> codingPath, const std::string& expected,
                                      const std::string& found);
    static DecodingError valueNotFound(std::vector<std::string> codingPath, const std::string& expected);

    Kind kind() const { return kind_; }
    // Keys and array positions ("[3]") from the document root to the failing value.
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }
    // The debug description, preceded by the coding path when there is one.
    std::string description() const { return what(); }

    static std::string joinPath(const std::vector<std::string>& codingPath);

private:
    DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription);

    Kind kind_;
    std::vector<std::string> codingPath_;
    std::string debugDescription_;
};

}  // namespace ferrow::format
