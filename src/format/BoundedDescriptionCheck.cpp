/*
 * Reports where a value's text or child list outgrows fixed bounds, one message per breach, so an
 * empty result means the value keeps them. Both public entry points start the same recursive walk
 * at depth 0, which appends to one shared output vector and extends the given name into a dotted
 * path as it goes down. Lengths are measured by decoding UTF-8 and counting what a reader sees as
 * one character, not bytes.
 */
#include "format/BoundedDescriptionCheck.h"

namespace ferrow::format {
namespace {

// Decodes one code point at text[i]; advances i. Invalid bytes decode as
// themselves, one byte at a time.
char32_t nextCodePoint(std::string_view text, size_t& i) {
    // Goes through unsigned char because plain char may be signed, which would turn bytes from
    // 0x80 up into negative numbers and break the range tests.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text consumes one byte only, so the caller's loop still
    // advances and tries the next byte as a new lead.
    if (i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

bool extendsPrevious(char32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) ||    // combining diacritical marks
           (cp >= 0x0483 && cp <= 0x0489) ||    // Cyrillic combining marks
           (cp >= 0x0591 && cp <= 0x05BD) ||    // Hebrew points
           (cp >= 0x064B && cp <= 0x065F) ||    // Arabic harakat
           (cp >= 0x0900 && cp <= 0x0903) ||    // Devanagari signs
           (cp >= 0x093A && cp <= 0x094F) ||    // Devanagari vowel signs
           (cp >= 0x1AB0 && cp <= 0x1AFF) ||    // combining marks extended
           (cp >= 0x1DC0 && cp <= 0x1DFF) ||    // combining marks supplement
           (cp >= 0x20D0 && cp <= 0x20FF) ||    // combining marks for symbols
           (cp >= 0xFE00 && cp <= 0xFE0F) ||    // variation selectors
           (cp >= 0xFE20 && cp <= 0xFE2F) ||    // combining half marks
           (cp >= 0x1F3FB && cp <= 0x1F3FF) ||  // emoji skin tones
           (cp >= 0xE0020 && cp <= 0xE007F) ||  // tag characters
           (cp >= 0xE0100 && cp <= 0xE01EF) ||  // variation selectors supplement
           cp == 0x200C || cp == 0x200D;        // joiners
}

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

std::string tooLong(const std::string& subject, int64_t n, int64_t limit, const char* tail) {
    return subject + " " + std::to_string(n) + " chars (limit " + std::to_string(limit) + ")" + tail;
}

// Walks depth first, adding a node's own breaches before those of its children. A breach does not
// stop the walk, so one call can report several.
void check(const std::string& description, const std::vector<SummaryField>& children, const std::string& name,
           int64_t depth, std::vector<std::string>& out) {
    const int64_t length = BoundedDescriptionCheck::characterCount(description);
    if (length > BoundedDescriptionCheck::maxDescriptionLength) {
        out.push_back(tooLong(name + ": description is", length, BoundedDescriptionCheck::maxDescriptionLength,
                              "; it is rendering its storage"));
    }
    const auto count = static_cast<int64_t>(children.size());
    if (count > BoundedDescriptionCheck::maxChildren) {
        out.push_back(name + ": mirror exposes " + std::to_string(count) + " children (limit " +
                      std::to_string(BoundedDescriptionCheck::maxChildren) +
                      "); a default mirror yields one per element");
    }
    for (const auto& child : children) {
        const std::string path = name + "." + child.label.value_or("?");
        // A nested summary is walked with the description limit of 400, while a leaf is held to
        // 96. Nodes at depth 3 do not recurse, so a summary nested in one of them is measured as a
        // leaf by its text.
        if (depth < BoundedDescriptionCheck::maxDepth && child.value.nested() != nullptr) {
            const BoundedDescription& nested = *child.value.nested();
            check(nested.description(), nested.customMirror(), path, depth + 1, out);
            continue;
        }
        const int64_t childLength = BoundedDescriptionCheck::characterCount(child.value.description());
        if (childLength > BoundedDescriptionCheck::maxChildLength) {
            out.push_back(tooLong(path + " renders", childLength, BoundedDescriptionCheck::maxChildLength,
                                  "; it is neither a scalar nor a BoundedDescription"));
        }
    }
}

}  // namespace

std::vector<std::string> BoundedDescriptionCheck::problems(const SummaryValue& value, const std::string& name) {
    std::vector<std::string> out;
    check(value.description(), value.children(), name, 0, out);
    return out;
}

std::vector<std::string> BoundedDescriptionCheck::problems(const BoundedDescription& value, const std::string& name) {
    std::vector<std::string> out;
    check(value.description(), value.customMirror(), name, 0, out);
    return out;
}

int64_t BoundedDescriptionCheck::characterCount(std::string_view text) {
    int64_t count = 0;
    size_t i = 0;
    char32_t previous = 0;
    bool joinNext = false;
    bool openFlag = false;  // a regional indicator waiting for its pair
    while (i < text.size()) {
        const char32_t cp = nextCodePoint(text, i);
        // The count > 0 test makes a combining mark at the very start count as one character,
        // since it has nothing to extend.
        bool extend = count > 0 && (extendsPrevious(cp) || joinNext || (previous == U'\r' && cp == U'\n'));
        if (isRegionalIndicator(cp)) {
            // Four indicators in a row count as two: the first opens a flag, the second closes it,
            // the third opens another and the fourth closes that.
            if (openFlag) {
                extend = true;
                openFlag = false;
            } else {
                // An indicator that was joined to the character before it does not open a flag, so
                // the one after it is not taken as its pair.
                openFlag = !extend;
            }
        } else {
            openFlag = false;
        }
        if (!extend) ++count;
        joinNext = cp == 0x200D;
        previous = cp;
    }
    return count;
}

}  // namespace ferrow::format
