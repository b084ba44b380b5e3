/*
 * Builds the errors that JSON decoding throws. The static factories choose the kind and wording,
 * and the private constructor joins the path and description into the what() text while keeping
 * both parts separately. Because that text is fixed at construction, adding a path level means
 * building a new error.
 */
#include "format/DecodingError.h"

namespace ferrow::format {
namespace {

std::string messageFor(const std::vector<std::string>& path, const std::string& debugDescription) {
    if (path.empty()) return debugDescription;
    return DecodingError::joinPath(path) + ": " + debugDescription;
}

}  // namespace

// The base class is initialised first, so messageFor reads the path and description before they
// are moved into the members.
DecodingError::DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription)
    : std::runtime_error(messageFor(codingPath, debugDescription)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

std::string DecodingError::joinPath(const std::vector<std::string>& codingPath) {
    std::string out;
    for (const auto& part : codingPath) {
        // Array positions attach without a dot: "list", "[2]", "url" becomes "list[2].url". The
        // empty() test also guards front(), which is undefined on an empty string.
        if (!out.empty() && (part.empty() || part.front() != '[')) out += '.';
        out += part;
    }
    return out;
}

DecodingError DecodingError::dataCorrupted(CodingPath codingPath, std::string debugDescription) {
    return {Kind::dataCorrupted, std::move(codingPath.components), std::move(debugDescription)};
}

DecodingError DecodingError::keyNotFound(CodingPath codingPath, const std::string& key) {
    return {Kind::keyNotFound, std::move(codingPath.components), "No value associated with key \"" + key + "\"."};
}

DecodingError DecodingError::typeMismatch(CodingPath codingPath, const std::string& expected,
                                          const std::string& found) {
    return {Kind::typeMismatch, std::move(codingPath.components),
            "Expected to decode " + expected + " but found " + found + " instead."};
}

DecodingError DecodingError::valueNotFound(CodingPath codingPath, const std::string& expected) {
    return {Kind::valueNotFound, std::move(codingPath.components), "Expected " + expected + " value but found null instead."};
}

// Puts the component in front of the existing path, so a caller that decoded a nested value can
// add its own key: "url" prefixed with "ads" reads "ads.url". The original error is left
// unchanged.
DecodingError DecodingError::prefixed(const std::string& component) const {
    std::vector<std::string> path;
    path.reserve(codingPath_.size() + 1);
    path.push_back(component);
    path.insert(path.end(), codingPath_.begin(), codingPath_.end());
    return {kind_, std::move(path), debugDescription_};
}

}  // namespace ferrow::format
