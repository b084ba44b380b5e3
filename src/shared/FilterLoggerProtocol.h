#pragma once

#include <string>

namespace ferrow::shared {

// The logger through which the shared domain filter code logs; each
// extension installs its own (see FilterLogger).
class FilterLoggerProtocol {
public:
    virtual ~FilterLoggerProtocol() = default;

    virtual void debug(const std::string& tag, const std::string& message) = 0;
    virtual void info(const std::string& tag, const std::string& message) = 0;
    virtual void notice(const std::string& tag, const std::string& message) = 0;
    virtual void warning(const std::string& tag, const std::string& message) = 0;
    virtual void error(const std::string& tag, const std::string& message) = 0;
    virtual void debug(const std::string& message) = 0;
    virtual void info(const std::string& message) = 0;
    virtual void notice(const std::string& message) = 0;
    virtual void warning(const std::string& message) = 0;
    virtual void error(const std::string& message) = 0;
};

}  // namespace ferrow::shared
