#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LogSink.h"

namespace ferrow::daemon {

// Forwards records to other sinks with control characters and backslashes in
// the message escaped, so that text from a caller (network names, bundle or
// category identifiers, method names) cannot forge or split log lines.
class EscapedLogSink : public platform::LogSink {
public:
    explicit EscapedLogSink(std::vector<std::shared_ptr<platform::LogSink>> targets);

    void write(const platform::LogRecord& record) override;

    // "\n" -> "\\n", other bytes below 0x20 and 0x7f -> "\\xNN", "\\" -> "\\\\".
    static std::string escape(std::string_view text);

private:
    std::vector<std::shared_ptr<platform::LogSink>> targets_;
};

}  // namespace ferrow::daemon
