#pragma once

#include <cstdint>
#include <string>

namespace ferrow::updater {

// File sizes in the usual decimal file style: "512 bytes", "17 KB", "3.4 MB", "1.07 GB".
struct ByteCountFormatter {
    static std::string file(int64_t bytes);
};

}  // namespace ferrow::updater
