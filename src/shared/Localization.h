#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ferrow::shared {

// Lookup of user-visible texts by their English text. The language is the
// one the user picked in the application ("selectedLanguage"), or, when that
// is unset or "system", the first of the system's preferred languages that
// has a string table, else English. The application sets both through the
// setters; string tables other than the built-in English one are added by
// the application too.
class Localization {
public:
    using Table = std::unordered_map<std::string, std::string>;

    static constexpr std::string_view selectedLanguageKey = "selectedLanguage";
    static constexpr std::string_view systemValue = "system";
    static constexpr std::string_view fallbackLanguage = "en";

    // Starts with the English table, no selected language and no preferred languages.
    Localization();

    // The process-wide instance used by `localized()`.
    static Localization& shared();

    // The stored preference: absent, "system", or a language code.
    void setSelectedLanguage(std::optional<std::string> value);
    std::optional<std::string> selectedLanguage() const;
    // The system's preferred language tags, most preferred first (e.g. "en-AU").
    void setPreferredLanguages(std::vector<std::string> tags);
    std::vector<std::string> preferredLanguages() const;

    // Adds or replaces the string table of a language code.
    void addTable(const std::string& code, Table table);
    bool hasTable(std::string_view code) const;

    // The first tag (or its language part, or "zh-Hans" for zh-Hans*/zh-CN*) that has a table.
    std::optional<std::string> preferredLocalization(const std::vector<std::string>& tags) const;
    // The code the next lookup uses.
    std::string languageCode() const;
    // The text for `key`; a key missing from the chosen table is returned unchanged.
    std::string localized(std::string_view key) const;

    // The built-in English table: every text the shared models look up.
    static const Table& englishTable();

private:
    bool hasTableLocked(std::string_view code) const;
    std::string languageCodeLocked() const;
    std::optional<std::string> preferredLocalizationLocked(const std::vector<std::string>& tags) const;
    std::string lookupLocked(const std::string& code, std::string_view key) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Table> tables_;
    std::optional<std::string> selectedLanguage_;
    std::vector<std::string> preferredLanguages_;
};

// Localization::shared().localized(key)
std::string localized(std::string_view key);

// Replaces the first "%@" of `format` with `argument`.
std::string formatLocalized(std::string_view format, std::string_view argument);

}  // namespace ferrow::shared
