/*
 * Copies well-formed UTF-8 sequences through and puts a replacement character in place of each
 * malformed stretch, advancing by at least one byte each round.
 */
#include "format/Utf8.h"

namespace ferrow::format {

std::string decodeUtf8Lossy(std::span<const uint8_t> bytes) {
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        size_t need = 0;
        // Only the second byte has special limits: E0 and F0 exclude overlong forms, ED excludes
        // surrogates, and F4 excludes values above U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes and leads that cannot start a valid sequence land here.
            out += replacement;
            ++i;
            continue;
        }
        // Maximal subpart: stop at the first byte that cannot continue.
        size_t j = 1;
        bool ok = true;
        for (; j <= need; ++j) {
            if (i + j >= n) { ok = false; break; }
            const uint8_t c = bytes[i + j];
            const uint8_t cl = (j == 1) ? lo : 0x80;
            const uint8_t ch = (j == 1) ? hi : 0xBF;
            if (c < cl || c > ch) { ok = false; break; }
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), need + 1);
            i += need + 1;
        } else {
            out += replacement;
            // Skips only the bytes accepted so far: E2 82 41 gives one replacement, then 41 is
            // decoded as "A".
            i += j;
        }
    }
    return out;
}

}  // namespace ferrow::format
