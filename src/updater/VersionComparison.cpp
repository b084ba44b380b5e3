/*
 * Orders two version texts in one pass with an index into each, comparing digit runs as numbers
 * and other characters as bytes. The first difference decides.
 */
#include "updater/VersionComparison.h"

namespace ferrow::updater {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int VersionComparison::compare(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            std::string_view runA = a.substr(i, endA - i);
            std::string_view runB = b.substr(j, endB - j);
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            // With leading zeros gone, the run with more digits is the larger number, so 10 beats
            // 9 without converting to an integer that could overflow. Runs of equal length compare
            // correctly as text.
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            if (int order = runA.compare(runB); order != 0) return order < 0 ? -1 : 1;
            // Each index moves to its own run's end, since equal values can differ in length: 1.02
            // and 1.2 compare as equal.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace ferrow::updater
