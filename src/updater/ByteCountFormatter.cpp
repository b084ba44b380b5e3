/*
 * Formats a byte count by picking the unit from its magnitude in steps of 1000, with more decimals
 * for larger units.
 */
#include "updater/ByteCountFormatter.h"

#include <cmath>
#include <cstdio>

namespace ferrow::updater {

std::string ByteCountFormatter::file(int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000 && bytes > -1000) return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes);
    char text[64];
    // The unit is chosen before rounding: 17,400 gives "17 KB", and 999,999 gives "1000 KB".
    if (std::fabs(value) < 1e6) {
        std::snprintf(text, sizeof text, "%.0f KB", value / 1e3);
    } else if (std::fabs(value) < 1e9) {
        std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
    }
    return text;
}

}  // namespace ferrow::updater
