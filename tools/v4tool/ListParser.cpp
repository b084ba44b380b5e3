/*
 * Turns category and rule lists into the input of V4Writer. Categories come first:
 * finishCategories() orders them by id, and a category's position in that order is its slot. Rules
 * are then stored under their name as sets of slots, so a later change to the categories would
 * make stored slots point to others. Bad input throws an Error that names its source, and the line
 * where there is one. What was read before it stays in the input.
 */
#include "ListParser.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace ferrow::tools {

namespace {

// Carriage returns are cut as well, so lists with Windows line ends read the same.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// "Ads.Example.COM." becomes "ads.example.com". Just ASCII letters are lowered, and a lone "." is
// left empty and refused.
std::string normalizedName(std::string name, const std::string& where) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.front() == '.' || name.find("..") != std::string::npos) {
        throw ListParser::Error(where + ": not a domain name");
    }
    return name;
}

}  // namespace

void ListParser::beginCategories(const std::string& source) const {
    // A stored rule shows that slots are already in use.
    if (!input_.exactDomains.empty() || !input_.wildcardSuffixes.empty()) {
        throw Error(source + ": categories must be read before rules");
    }
}

void ListParser::addCategory(int64_t id, const std::string& key, const std::string& where) {
    if (id < 0 || id > 65535) throw Error(where + ": id must be a whole number from 0 to 65535");
    if (key.empty()) throw Error(where + ": category without a name");
    // Both names and ids must be unique, across several lists too, since the input keeps what
    // earlier ones added.
    for (const auto& c : input_.categories) {
        if (c.name == key) throw Error(where + ": category " + key + " is listed twice");
        if (c.id == id) throw Error(where + ": id " + std::to_string(id) + " is used twice");
    }
    input_.categories.push_back({id, key});
}

// Rebuilt from all categories so far, so several lists may follow each other. Ids 30 (ads) and 10
// (malware) give malware slot 0 and ads slot 1; the input itself keeps the order of reading.
void ListParser::finishCategories() {
    sortedCategories_.clear();
    for (const auto& c : input_.categories) sortedCategories_.emplace_back(c.id, c.name);
    std::stable_sort(sortedCategories_.begin(), sortedCategories_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// There are no lines to point to here, so errors carry the source alone.
void ListParser::useCategories(const std::vector<format::V4Writer::Category>& categories, const std::string& source) {
    beginCategories(source);
    for (const auto& c : categories) addCategory(c.id, c.name, source);
    finishCategories();
}

void ListParser::readCategories(std::istream& in, const std::string& source) {
    beginCategories(source);
    std::string line;
    // Skipped lines are counted too, so the number in an error matches the file.
    for (int n = 1; std::getline(in, line); ++n) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = source + ":" + std::to_string(n);
        std::istringstream fields(line);
        std::string key, idText, extra;
        fields >> key >> idText;
        if (key.empty() || idText.empty() || (fields >> extra)) throw Error(where + ": expected \"key id\"");
        int64_t id = -1;
        auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        // The whole field must be used up: "12x" stops early and is refused here, while "70000"
        // parses and is refused by addCategory().
        if (ec != std::errc() || end != idText.data() + idText.size()) {
            throw Error(where + ": id must be a whole number from 0 to 65535");
        }
        addCategory(id, key, where);
    }
    finishCategories();
}

// Category names are compared exactly, unlike domain names, which are lower-cased.
int ListParser::slotFor(const std::string& key, const std::string& where) const {
    for (size_t i = 0; i < sortedCategories_.size(); ++i) {
        if (sortedCategories_[i].second == key) return static_cast<int>(i);
    }
    throw Error(where + ": unknown category " + key);
}

void ListParser::readExact(std::istream& in, const std::string& source) { readRules(in, source, false); }
void ListParser::readWildcard(std::istream& in, const std::string& source) { readRules(in, source, true); }

void ListParser::readRules(std::istream& in, const std::string& source, bool wildcard) {
    auto& target = wildcard ? input_.wildcardSuffixes : input_.exactDomains;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = source + ":" + std::to_string(n);
        std::istringstream fields(line);
        std::string name, keys, extra;
        fields >> name >> keys;
        // A blank after a comma makes a third field, so "example.com ads, malware" is refused.
        if (name.empty() || keys.empty() || (fields >> extra)) {
            throw Error(where + ": expected \"domain category[,category...]\"");
        }
        // "*.example.com" and "example.com" name the same suffix in a wildcard list.
        if (wildcard && name.rfind("*.", 0) == 0) name.erase(0, 2);
        name = normalizedName(name, where);
        format::CategorySet set;
        std::istringstream list(keys);
        std::string key;
        while (std::getline(list, key, ',')) {
            if (key.empty()) throw Error(where + ": empty category in " + keys);
            set.insert(slotFor(key, where));
        }
        // A new name starts with an empty set, and a repeated one gains the slots of both lines.
        target[name].formUnion(set);
    }
}

}  // namespace ferrow::tools
