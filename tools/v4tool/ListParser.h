#pragma once

#include <istream>
#include <stdexcept>
#include <string>

#include "format/V4Writer.h"

namespace ferrow::tools {

// Reads the plain-text inputs of `v4tool build`:
//   categories: one "key id" per line
//   rules:      one "domain category[,category...]" per line
// Blank lines and lines starting with '#' are skipped. Names are lower-cased
// and a trailing dot is dropped; a name listed twice gets the union.
class ListParser {
public:
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Adds categories; must run before any rules are read.
    void readCategories(std::istream& in, const std::string& source);
    // Adds categories given elsewhere (a registry); same rules as a list.
    void useCategories(const std::vector<format::V4Writer::Category>& categories, const std::string& source);
    void readExact(std::istream& in, const std::string& source);
    void readWildcard(std::istream& in, const std::string& source);

    const format::V4Writer::Input& input() const { return input_; }
    format::V4Writer::Input takeInput() { return std::move(input_); }

private:
    void beginCategories(const std::string& source) const;
    void addCategory(int64_t id, const std::string& key, const std::string& where);
    void finishCategories();
    void readRules(std::istream& in, const std::string& source, bool wildcard);
    int slotFor(const std::string& key, const std::string& where) const;

    format::V4Writer::Input input_;
    std::vector<std::pair<int64_t, std::string>> sortedCategories_;
};

}  // namespace ferrow::tools
