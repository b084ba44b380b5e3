/*
 * Turns an HTTP reply that was not a success into an exception that keeps the status and optional
 * URL for handlers and carries a readable message for logs.
 */
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace ferrow::updater {

// A reply with a status outside 200-299.
class HTTPStatusError : public std::runtime_error {
public:
    // The message is read from the url parameter before url_ takes it by move, since the base
    // class is constructed first.
    HTTPStatusError(long status, std::optional<std::string> url)
        : std::runtime_error(describe(status, url)), status_(status), url_(std::move(url)) {}

    long status() const { return status_; }
    const std::optional<std::string>& url() const { return url_; }
    bool operator==(const HTTPStatusError& other) const { return status_ == other.status_ && url_ == other.url_; }

private:
    static std::string describe(long status, const std::optional<std::string>& url) {
        std::string text = "HTTP " + std::to_string(status);
        if (url) text += " from " + *url;
        return text;
    }

    long status_;
    std::optional<std::string> url_;
};

}  // namespace ferrow::updater
