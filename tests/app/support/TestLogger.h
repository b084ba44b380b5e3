/*
 * Pairs a logger with the sink that captures its messages, so a test can pass on `logger` and
 * afterwards search or join what was written.
 */
#pragma once

#include <memory>

#include "platform/CaptureLogSink.h"
#include "platform/Logger.h"

namespace ferrow::test {

// A logger whose lines the test reads back.
struct TestLogger {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    // Initialised from `sink`, which must therefore stay declared first.
    platform::Logger logger{"quenmark.Tolvane2", "Test", {sink}};

    bool contains(const std::string& text) const { return sink->contains(text); }
    std::string all() const {
        std::string text;
        for (const auto& message : sink->messages()) text += message + "\n";
        return text;
    }
};

}  // namespace ferrow::test
