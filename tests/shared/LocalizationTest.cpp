/*
 * Checks how Localization chooses a language and turns keys into text. A selected language comes
 * first; when it is unset or "system", the preferred tags are tried in order, each as a whole and
 * then in broader forms, and English is the last resort. Lookup works over the same tables and
 * gives the key back when it finds no text.
 */
#include "shared/Localization.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using ferrow::shared::Localization;

TEST(LocalizationTest, LanguageChoice) {
    const struct {
        const char* name;
        std::vector<std::string> tables;  // besides English
        std::optional<std::string> selected;
        std::vector<std::string> preferred;
        std::string code;
    } cases[] = {
        {"selected wins over the system", {"de", "fr"}, "de", {"fr-FR", "en"}, "de"},
        {"unset follows the system", {"fr"}, std::nullopt, {"fr-CA", "en"}, "fr"},
        {"system follows the system", {"fr"}, "system", {"fr"}, "fr"},
        {"zh-CN falls to zh-Hans", {"zh-Hans"}, std::nullopt, {"zh-CN", "en"}, "zh-Hans"},
        {"zh-Hans-HK falls to zh-Hans", {"zh-Hans"}, std::nullopt, {"zh-Hans-HK"}, "zh-Hans"},
        {"zh table wins over zh-Hans", {"zh", "zh-Hans"}, std::nullopt, {"zh-CN"}, "zh"},
        {"region falls to language", {}, std::nullopt, {"en-AU"}, "en"},
        {"exact tag first", {"pt-BR", "pt"}, std::nullopt, {"pt-BR"}, "pt-BR"},
        {"nothing matches gives en", {"de"}, std::nullopt, {"pt-BR"}, "en"},
        {"no preferred languages gives en", {"de"}, std::nullopt, {}, "en"},
        {"later tag matches", {"de"}, std::nullopt, {"ja-JP", "de-AT"}, "de"},
        {"selected code kept unchanged", {}, "xx", {"en"}, "xx"},
    };
    // Each row gets a fresh object, so no table or choice carries over. The tables are added
    // empty: a language counts as available by having a table, whatever it holds. English needs
    // none added here, and a selected code is reported even without a table, as "xx" shows.
    for (const auto& c : cases) {
        Localization l;
        for (const auto& code : c.tables) l.addTable(code, {});
        l.setSelectedLanguage(c.selected);
        l.setPreferredLanguages(c.preferred);
        EXPECT_EQ(l.languageCode(), c.code) << c.name;
    }
}

TEST(LocalizationTest, Lookup) {
    Localization l;
    l.addTable("de", {{"Gambling", "Glücksspiel"}});
    l.addTable("fr", {{"Gambling", "Jeux d'argent"}});
    l.setPreferredLanguages({"fr-FR"});

    // The user's choice beats the system language.
    l.setSelectedLanguage("de");
    EXPECT_EQ(l.localized("Gambling"), "Glücksspiel");
    // A key missing from the chosen table comes back unchanged.
    EXPECT_EQ(l.localized("Security"), "Security");
    EXPECT_EQ(l.localized("no such key"), "no such key");

    l.setSelectedLanguage("system");
    EXPECT_EQ(l.localized("Gambling"), "Jeux d'argent");

    // A chosen language without a table: the system's own choice.
    l.setSelectedLanguage("it");
    EXPECT_EQ(l.localized("Gambling"), "Jeux d'argent");
    l.setPreferredLanguages({"it-IT"});
    // Neither the selected "it" nor the preferred "it-IT" has a table now, so German and French
    // are passed over and the text equals the key.
    EXPECT_EQ(l.localized("Gambling"), "Gambling");

    // A table added later is found on the next lookup.
    l.addTable("it", {{"Gambling", "Gioco d'azzardo"}});
    EXPECT_EQ(l.localized("Gambling"), "Gioco d'azzardo");
}

TEST(LocalizationTest, PreferredLocalization) {
    Localization l;
    l.addTable("zh-Hans", {});
    // "-" matches nothing and is skipped, not treated as the end of the list.
    EXPECT_EQ(l.preferredLocalization({"-", "zh-CN"}), "zh-Hans");
    EXPECT_EQ(l.preferredLocalization({"en-GB"}), "en");
    // Traditional Chinese must not be given the zh-Hans table. With no match the result is
    // nullopt; the fallback to "en" belongs to languageCode().
    EXPECT_EQ(l.preferredLocalization({"zh-TW"}), std::nullopt);
    EXPECT_EQ(l.preferredLocalization({}), std::nullopt);
}

TEST(LocalizationTest, SharedInstanceAndFormat) {
    Localization& shared = Localization::shared();
    // The shared instance outlives this test, so its selection is saved here and put back after
    // the check. EXPECT_EQ carries on after a mismatch, so the restoring line is still reached.
    auto selected = shared.selectedLanguage();
    shared.setSelectedLanguage("en");
    EXPECT_EQ(ferrow::shared::localized("Pro++"), "Pro++");
    shared.setSelectedLanguage(selected);

    EXPECT_EQ(ferrow::shared::formatLocalized("Block %@", "VK"), "Block VK");
    // The placeholder is replaced wherever it stands, since word order differs between languages;
    // a text without one drops the argument.
    EXPECT_EQ(ferrow::shared::formatLocalized("%@ blockieren", "VK"), "VK blockieren");
    EXPECT_EQ(ferrow::shared::formatLocalized("no placeholder", "VK"), "no placeholder");
}
