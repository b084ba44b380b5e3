#pragma once

#include <memory>

#include "platform/CaptureLogSink.h"
#include "platform/Logger.h"

namespace ferrow::test {

// A logger whose lines go nowhere.
inline platform::Logger quietLogger() {
    return platform::Logger("test", "test", {std::make_shared<platform::CaptureLogSink>()});
}

}  // namespace ferrow::test
