/*
 * Copies each record, escapes the copy's message and hands that copy to the targets in order.
 */
#include "daemon/EscapedLogSink.h"

namespace ferrow::daemon {

EscapedLogSink::EscapedLogSink(std::vector<std::shared_ptr<platform::LogSink>> targets)
    : targets_(std::move(targets)) {}

std::string EscapedLogSink::escape(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // As a signed char, a byte of 0x80 or more would be negative and pass for a control
        // character; unsigned, it is kept, so UTF-8 text stays intact.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\x";
                    // The high and low half each give one digit: byte 0x1b becomes \x1b.
                    out += hex[byte >> 4];
                    out += hex[byte & 0xf];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

void EscapedLogSink::write(const platform::LogRecord& record) {
    platform::LogRecord escaped = record;
    escaped.message = escape(record.message);
    for (const auto& target : targets_) target->write(escaped);
}

}  // namespace ferrow::daemon
