/*
 * Builds the errors thrown when JSON does not decode, with one factory for each kind. The path to
 * the bad value is kept apart from the message, so that prefixed() can extend it as the error
 * passes outwards.
 */
#include "shared/DecodingError.h"

namespace ferrow::shared {

namespace {

std::string describe(const std::string& path, const std::string& message) {
    if (path.empty()) return message;
    return message + " (at \"" + path + "\")";
}

}  // namespace

// The base class is initialised first, so describe() reads path and message before they are moved
// into the members.
DecodingError::DecodingError(Kind kind, std::string path, std::string message)
    : std::runtime_error(describe(path, message)), kind_(kind), path_(std::move(path)), message_(std::move(message)) {}

DecodingError DecodingError::typeMismatch(std::string path, const std::string& expected, const std::string& found) {
    return {Kind::typeMismatch, std::move(path), "Expected to decode " + expected + " but found " + found + " instead."};
}

DecodingError DecodingError::valueNotFound(std::string path, const std::string& expected) {
    return {Kind::valueNotFound, std::move(path), "Expected " + expected + " value but found null instead."};
}

DecodingError DecodingError::keyNotFound(std::string path, const std::string& key) {
    return {Kind::keyNotFound, std::move(path), "No value associated with key \"" + key + "\"."};
}

DecodingError DecodingError::dataCorrupted(std::string path, std::string message) {
    return {Kind::dataCorrupted, std::move(path), std::move(message)};
}

DecodingError DecodingError::prefixed(const std::string& component) const {
    // An error at "domains[0]" prefixed with "bundles[2]" gets the path "bundles[2].domains[0]".
    // message_ holds no path, so the constructor adds the full one just once.
    std::string path = path_.empty() ? component : component + "." + path_;
    return {kind_, std::move(path), message_};
}

}  // namespace ferrow::shared
