#pragma once

#include <string_view>

namespace ferrow::updater {

// Numeric string comparison of version texts: runs of digits compare by
// value, everything else character by character; a text that is a prefix of
// another orders first ("1.2" < "1.2.0", "1.9" < "1.10").
struct VersionComparison {
    // Negative, zero or positive as a orders before, with or after b.
    static int compare(std::string_view a, std::string_view b);
};

}  // namespace ferrow::updater
