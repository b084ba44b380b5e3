#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/BoundedDescription.h"
#include "format/CategorySet.h"
#include "format/CategorySetInterner.h"
#include "format/GroupTable.h"
#include "format/RadixTrieBuilder.h"
#include "format/V4Header.h"

namespace ferrow::format {

// Builds a complete artifact in memory. Keys are byte strings end to end.
class V4Writer {
public:
    struct Category {
        int64_t id;
        std::string name;
    };

    struct Input {
        std::vector<Category> categories;
        // Name -> slots, slot k being the k-th category in ascending id.
        std::unordered_map<std::string, CategorySet> exactDomains;
        std::unordered_map<std::string, CategorySet> wildcardSuffixes;
    };

    struct Result : BoundedDescription {
        std::vector<uint8_t> bytes;
        V4Header header;
        GroupTable groupTable;
        RadixTrieBuilder::Stats exactStats;
        RadixTrieBuilder::Stats wildcardStats;

        std::string summaryName() const override { return "V4Writer.Result"; }
        std::vector<SummaryField> summaryFields() const override;
    };

    // Throws V4FormatError; input outside the format's limits is refused
    // with limitExceeded before anything is built.
    static Result write(const Input& input);
};

}  // namespace ferrow::format
