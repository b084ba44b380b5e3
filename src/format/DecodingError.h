#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ferrow::format {

// Keys and array positions ("[3]") from the document root to a value; built
// from a list of components or from one already joined text.
struct CodingPath {
    std::vector<std::string> components;
    CodingPath() = default;
    CodingPath(std::vector<std::string> parts) : components(std::move(parts)) {}
    CodingPath(const std::string& joined) {
        if (!joined.empty()) components.push_back(joined);
    }
    CodingPath(const char* joined) : CodingPath(std::string(joined)) {}
};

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

    static DecodingError dataCorrupted(CodingPath codingPath, std::string debugDescription);
    static DecodingError keyNotFound(CodingPath codingPath, const std::string& key);
    static DecodingError typeMismatch(CodingPath codingPath, const std::string& expected,
                                      const std::string& found);
    static DecodingError valueNotFound(CodingPath codingPath, const std::string& expected);

    Kind kind() const { return kind_; }
    // Keys and array positions ("[3]") from the document root to the failing value.
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }
    const std::string& message() const { return debugDescription_; }
    // The coding path joined into one text ("entries.ads.url", "list[2]").
    std::string path() const { return joinPath(codingPath_); }
    // The same error seen from one level up.
    DecodingError prefixed(const std::string& component) const;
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
