/*
 * Carries the kind of failure and the path as fields beside a ready message, so a catcher can
 * branch without parsing text.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::dnsproxy {

// A provider configuration file that cannot be used.
class ProviderConfigurationError : public std::runtime_error {
public:
    enum class Case { unreadable, malformed };

    // The base class is initialized first, so describe reads path before it is moved into path_.
    ProviderConfigurationError(Case which, std::string path, const std::string& reason)
        : std::runtime_error(describe(which, path, reason)), case_(which), path_(std::move(path)) {}

    Case errorCase() const { return case_; }
    const std::string& path() const { return path_; }

private:
    // Static because it runs before any member of the object exists.
    static std::string describe(Case which, const std::string& path, const std::string& reason) {
        return (which == Case::unreadable ? "Cannot read provider configuration " : "Malformed provider configuration ") +
               path + ": " + reason;
    }

    Case case_;
    std::string path_;
};

}  // namespace ferrow::dnsproxy
