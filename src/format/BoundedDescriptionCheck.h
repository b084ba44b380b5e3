#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/BoundedDescription.h"

namespace ferrow::format {

// The bounds that descriptions keep, and a check that reports every breach.
class BoundedDescriptionCheck {
public:
    static constexpr int64_t maxDescriptionLength = 400;
    static constexpr int64_t maxChildLength = 96;
    static constexpr int64_t maxChildren = 16;
    static constexpr int64_t maxDepth = 3;

    BoundedDescriptionCheck() = delete;

    static std::vector<std::string> problems(const SummaryValue& value, const std::string& name);
    static std::vector<std::string> problems(const BoundedDescription& value, const std::string& name);

    // User-perceived characters, approximated: UTF-8 code points, where
    // combining marks, variation selectors, emoji modifiers, tag characters
    // and any code point joined by U+200D extend the character before
    // them, CR LF counts once and regional indicators pair into flags.
    // Invalid bytes count one each.
    static int64_t characterCount(std::string_view text);
};

}  // namespace ferrow::format
