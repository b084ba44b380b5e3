/*
 * Checks how the interface language is chosen, stored and read back. Detection is tested alone as
 * a static function over a list of preferred languages; the other manager tests pass such a list
 * to the constructor along with temporary preferences, so the detected language does not depend on
 * the machine. An explicit choice overrides detection, and choosing the system language hands
 * control back to it.
 */
#include "app/core/foundation/LanguageManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/TempPreferences.h"

using ferrow::app::AppLanguage;
using ferrow::app::LanguageManager;

TEST(LanguageManagerTest, SystemLanguageDetection) {
    struct Row {
        QStringList preferred;
        AppLanguage::Value expected;
    };
    // The list is searched in order and unsupported entries are skipped: fr-FR has no match, so
    // de-DE decides. An unlisted English region such as en-NZ becomes US English. Traditional
    // Chinese must not fall into Simplified, so zh-Hant-TW ends at the same US English default as
    // an empty list.
    const Row rows[] = {
        {{"fr-FR", "de-DE"}, AppLanguage::de},
        {{"en-NZ"}, AppLanguage::enUS},
        {{"en-GB"}, AppLanguage::enGB},
        {{"en-AU", "de"}, AppLanguage::enAU},
        {{"zh-Hans-CN"}, AppLanguage::zhHans},
        {{"zh-CN"}, AppLanguage::zhHans},
        {{"zh-Hant-TW"}, AppLanguage::enUS},
        {{"ar-EG"}, AppLanguage::ar},
        {{"es-419", "de"}, AppLanguage::es},
        {{"-de-"}, AppLanguage::de},
        {{"system"}, AppLanguage::system},
        {{}, AppLanguage::enUS},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LanguageManager::detect(row.preferred), row.expected) << row.preferred.join(",").toStdString();
    }
}

// The steps build on each other: the trigger and the signal count accumulate, going to 1, staying
// there on a repeated choice, then reaching 2.
TEST(LanguageManagerTest, ChoiceIsStoredForTheNextStart) {
    ferrow::test::TempPreferences prefs;
    LanguageManager manager(*prefs.preferences, {"de-DE"});
    EXPECT_EQ(manager.selectedLanguage(), AppLanguage::system);
    EXPECT_EQ(manager.effectiveLanguage(), AppLanguage::de);
    // While the system language is selected, the locale is the system's own, even though the
    // effective language here is German.
    EXPECT_EQ(manager.currentLocale(), QLocale::system());
    EXPECT_FALSE(prefs.preferences->contains("startupLanguages"));
    QSignalSpy didChange(&manager, &LanguageManager::languageDidChange);

    manager.setSelectedLanguage(AppLanguage::enUS);
    EXPECT_EQ(prefs.preferences->stringValue("selectedLanguage"), QString("en"));
    EXPECT_EQ(prefs.preferences->stringListValue("startupLanguages"), QStringList{"en"});
    EXPECT_EQ(LanguageManager::startupLanguage(*prefs.preferences), QString("en"));
    EXPECT_EQ(manager.refreshTrigger(), 1);
    EXPECT_EQ(manager.currentLocale(), QLocale("en"));

    manager.setSelectedLanguage(AppLanguage::enUS);  // already selected: nothing
    EXPECT_EQ(manager.refreshTrigger(), 1);
    EXPECT_EQ(didChange.count(), 1);

    // Going back stores "system" as the selection but removes startupLanguages altogether.
    manager.setSelectedLanguage(AppLanguage::system);
    EXPECT_EQ(prefs.preferences->stringValue("selectedLanguage"), QString("system"));
    EXPECT_FALSE(prefs.preferences->contains("startupLanguages"));
    EXPECT_EQ(manager.refreshTrigger(), 2);
    EXPECT_EQ(didChange.count(), 2);
    EXPECT_EQ(manager.currentLocale(), QLocale::system());
}

TEST(LanguageManagerTest, StoredValuesAndDirection) {
    struct Row {
        std::string json;
        QStringList preferred;
        AppLanguage::Value selected;
        Qt::LayoutDirection direction;
    };
    // An unknown code and a value of the wrong type both read as the system choice. Direction
    // follows the effective language, not the stored word: system with ar-SA runs right to left,
    // while an explicit de on the same list runs left to right.
    const Row rows[] = {
        {R"({"selectedLanguage": "xx"})", {"en-US"}, AppLanguage::system, Qt::LeftToRight},
        {R"({"selectedLanguage": 3})", {"en-US"}, AppLanguage::system, Qt::LeftToRight},
        {R"({"selectedLanguage": "zh-Hans"})", {"en-US"}, AppLanguage::zhHans, Qt::LeftToRight},
        {R"({"selectedLanguage": "ar"})", {"en-US"}, AppLanguage::ar, Qt::RightToLeft},
        {R"({"selectedLanguage": "system"})", {"ar-SA"}, AppLanguage::system, Qt::RightToLeft},
        {R"({"selectedLanguage": "de"})", {"ar-SA"}, AppLanguage::de, Qt::LeftToRight},
    };
    for (const Row& row : rows) {
        ferrow::test::TempPreferences prefs(row.json);
        LanguageManager manager(*prefs.preferences, row.preferred);
        EXPECT_EQ(manager.selectedLanguage(), row.selected) << row.json;
        EXPECT_EQ(manager.layoutDirection(), row.direction) << row.json;
        EXPECT_EQ(prefs.fileText().find("startupLanguages"), std::string::npos);  // nothing written at start
    }
}

TEST(LanguageManagerTest, LanguageTable) {
    EXPECT_EQ(AppLanguage::all().size(), 8);
    EXPECT_EQ(AppLanguage::rawValue(AppLanguage::enUS), "en");
    EXPECT_EQ(AppLanguage::webLocale(AppLanguage::enUS), "en-US");
    EXPECT_EQ(AppLanguage::webLocale(AppLanguage::system), "en-AU");
    // The system entry has a web locale but no language code, so callers must handle nullopt.
    EXPECT_EQ(AppLanguage::languageCode(AppLanguage::system), std::nullopt);
    EXPECT_EQ(AppLanguage::languageCode(AppLanguage::zhHans), QString("zh-Hans"));
    EXPECT_EQ(AppLanguage::displayName(AppLanguage::de, nullptr), "Deutsch");
    // Raw values match case-sensitively: "en" is the stored form, "EN" is unknown.
    EXPECT_EQ(AppLanguage::fromRawValue("EN"), std::nullopt);
}
