#pragma once

#include <QString>
#include <cstdint>

namespace ferrow::app {

// Short domain counts of the category rows and level selectors: "999",
// "1K", "1000K" (999 999 stays in thousands), "1.5M", in the catalog's
// "%.0fK" and "%.1fM" and the language's digits.
class DomainCountText {
public:
    static QString compact(int64_t count);
    // "%d entries", "%.0fK entries", "%.1fM entries".
    static QString entries(int64_t count);
};

}  // namespace ferrow::app
