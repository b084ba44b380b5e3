/*
 * Accepts log calls at five levels, with one or two strings, and discards them, so code that
 * expects a FilterLoggerProtocol can run without output. Callers still pay for building the
 * strings they pass.
 */
#pragma once

#include "shared/FilterLoggerProtocol.h"

namespace ferrow::shared {

// Drops everything.
class NullFilterLogger : public FilterLoggerProtocol {
public:
    void debug(const std::string&, const std::string&) override {}
    void info(const std::string&, const std::string&) override {}
    void notice(const std::string&, const std::string&) override {}
    void warning(const std::string&, const std::string&) override {}
    void error(const std::string&, const std::string&) override {}
    void debug(const std::string&) override {}
    void info(const std::string&) override {}
    void notice(const std::string&) override {}
    void warning(const std::string&) override {}
    void error(const std::string&) override {}
};

}  // namespace ferrow::shared
