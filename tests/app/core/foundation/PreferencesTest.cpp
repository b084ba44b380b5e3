/*
 * Tests a preference store that keeps typed values in a JSON file, using real files in a temporary
 * folder. A test sets values, calls flush() to get them onto disk, and then reads the file itself
 * or opens a second store on the same folder, which stands for a restart of the application. Other
 * tests write the file first and look at what a new store makes of it. The log sink is shared by
 * the stores a test opens, so it shows what was reported and also that nothing was.
 */
#include "app/core/foundation/Preferences.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <cerrno>
#include <memory>

#include "app/core/foundation/PreferenceKeys.h"
#include "platform/CaptureLogSink.h"
#include "support/FileMode.h"
#include "support/TempDir.h"

using ferrow::app::Preferences;
using ferrow::platform::CaptureLogSink;
using ferrow::platform::Logger;
using ferrow::test::fileMode;
using ferrow::test::readText;
using ferrow::test::TempDir;
using ferrow::test::writeText;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // May be called several times in one test: each call builds a new store on the same folder and
    // logs to the same sink.
    std::unique_ptr<Preferences> open(Preferences::Options options = {}) {
        return std::make_unique<Preferences>(stateDir(), Logger("quenmark.Tolvane2", "Preferences", {sink}),
                                             std::move(options));
    }
    // The fixture does not create this folder. A test that wants a file in place before open() has
    // to create the folder itself; otherwise that is left to the store.
    QString stateDir() const { return QString::fromStdString((dir.path() / "state").string()); }
    std::filesystem::path file() const { return dir.path() / "state" / "preferences.json"; }

    TempDir dir;
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
};

}  // namespace

TEST_F(PreferencesTest, TypedValuesSurviveARestartWithPrivateModes) {
    {
        // The first store is destroyed at the end of this scope, so the values read further down
        // can only come from the file.
        auto prefs = open();
        prefs->setBool("flag", true);
        // Larger than 32 bits can hold, so a value narrowed to int on the way would not come back
        // equal.
        prefs->setInteger("count", 1234567890123);
        prefs->setDouble("ratio", 0.25);
        prefs->setString("name", QStringLiteral("Grüße \"quoted\""));
        // The empty string in the middle must survive as an element and not be dropped.
        prefs->setStringList("list", {"a", "", "c"});
        prefs->setObject("object", QJsonObject{{"x", 1}, {"y", "z"}});
        prefs->flush();
    }
    // Folder and file are open to their owner only: 0700 and 0600.
    EXPECT_EQ(fileMode(dir.path() / "state"), 0700u);
    EXPECT_EQ(fileMode(file()), 0600u);
    // The text goes through this temporary name before it replaces the real file, and a finished
    // write leaves nothing behind under it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "preferences.json.tmp"));

    auto prefs = open();
    EXPECT_EQ(prefs->boolValue("flag"), true);
    EXPECT_EQ(prefs->integerValue("count"), 1234567890123);
    EXPECT_EQ(prefs->doubleValue("ratio"), 0.25);
    EXPECT_EQ(prefs->stringValue("name"), QStringLiteral("Grüße \"quoted\""));
    EXPECT_EQ(prefs->stringListValue("list"), (QStringList{"a", "", "c"}));
    EXPECT_EQ(prefs->objectValue("object"), (QJsonObject{{"x", 1}, {"y", "z"}}));
    // Another type than asked for is not a value of that type, and not absent either.
    EXPECT_EQ(prefs->boolValue("count"), std::nullopt);
    // 0.25 is not rounded to 0: a number with a fraction is no integer value.
    EXPECT_EQ(prefs->integerValue("ratio"), std::nullopt);
    EXPECT_EQ(prefs->stringValue("flag"), std::nullopt);
    EXPECT_EQ(prefs->stringListValue("object"), std::nullopt);
    EXPECT_TRUE(prefs->contains("count"));
    EXPECT_FALSE(prefs->contains("missing"));
    EXPECT_EQ(prefs->boolValue("missing"), std::nullopt);
    // Asking for the wrong type or for a missing key is answered with nullopt alone and leaves no
    // log entry.
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(PreferencesTest, StoredFlagsAgainstTheirDefaults) {
    namespace Keys = ferrow::app::PreferenceKeys;
    struct Key {
        const char16_t* name;
        bool defaultValue;
    };
    // Each key is combined with each stored form below, 12 times 5 cases, so both defaults meet
    // absent, valid and wrongly typed values.
    const Key keys[] = {
        {Keys::quitProtectionEnabled, true},  {Keys::notificationsEnabled, true},
        {Keys::notifyOnNetworkChanges, true}, {Keys::notifyOnManualChanges, true},
        {Keys::notifyOnBlocklistUpdates, true}, {Keys::alwaysOnEnabled, false},
        {Keys::hasCompletedSetup, false},     {Keys::expertModeEnabled, false},
        {Keys::extensionInstalled, false},    {Keys::pendingReactivation, false},
        {Keys::hasCompletedFeatureTour, false}, {Keys::darkAppearance, false},
    };
    struct Stored {
        const char* json;  // nullptr: absent
        std::optional<bool> value;  // nullopt: the default
    };
    // The string "yes" and the number 1 are valid JSON but not booleans, so the default applies
    // and nothing is converted. With 1 stored, quitProtectionEnabled reads true and
    // alwaysOnEnabled reads false, while contains() is true for both.
    const Stored stored[] = {{nullptr, std::nullopt}, {"true", true}, {"false", false},
                             {"\"yes\"", std::nullopt}, {"1", std::nullopt}};
    for (const Key& key : keys) {
        for (const Stored& s : stored) {
            const QString name = QString::fromUtf16(key.name);
            std::string json = "{";
            if (s.json) json += "\"" + name.toStdString() + "\": " + s.json;
            json += "}";
            // Folder and file have to exist before open(), since this test is about what a new
            // store finds on disk.
            std::filesystem::create_directories(dir.path() / "state");
            writeText(file(), json);
            auto prefs = open();
            const bool expected = s.value.value_or(key.defaultValue);
            EXPECT_EQ(prefs->flag(name), expected) << json;
            EXPECT_EQ(prefs->contains(name), s.json != nullptr) << json;
        }
    }
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(PreferencesTest, DamagedFileIsSetAsideAndTheApplicationStartsOnDefaults) {
    // Text cut off in the middle, an array, an empty file, bytes that are not UTF-8, and a bare
    // string. The array and the string are valid JSON, but preferences need an object at the top.
    // The explicit length 4 covers the two odd bytes and the braces.
    const std::string damaged[] = {"{\"notificationsEnabled\": fals", "[true]", "", std::string("\xff\xfe{}", 4),
                                   "\"text\""};
    for (const std::string& content : damaged) {
        // Clearing the folder and the sink keeps a set-aside copy or a message of the previous
        // round from satisfying the checks of this one.
        std::filesystem::remove_all(dir.path() / "state");
        std::filesystem::create_directories(dir.path() / "state");
        writeText(file(), content);
        sink->clear();
        auto prefs = open();
        EXPECT_FALSE(prefs->contains("notificationsEnabled"));
        // True comes from this key's default, as contains() has just shown that nothing is stored.
        EXPECT_TRUE(prefs->flag("notificationsEnabled"));
        EXPECT_EQ(readText(dir.path() / "state" / "preferences.json.damaged"), content);
        EXPECT_FALSE(std::filesystem::exists(file()));
        EXPECT_TRUE(sink->contains(ferrow::platform::LogLevel::error, "preferences.json.damaged")) << content;

        // After the damaged file has been moved away the store must still be able to write a new
        // one under the usual name.
        prefs->setBool("expertModeEnabled", true);
        prefs->flush();
        EXPECT_NE(readText(file()).find("\"expertModeEnabled\": true"), std::string::npos);
    }
}

TEST_F(PreferencesTest, FailedRenameLeavesTheOldFileInPlace) {
    {
        auto prefs = open();
        prefs->setString("selectedLanguage", "de");
        prefs->flush();
    }
    const std::string before = readText(file());
    Preferences::Options failing;
    // Stands in for the system call and fails as it would, with -1 and errno set. Only the second
    // store gets it, so the file written by the first is there to be compared.
    failing.rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    auto prefs = open(failing);
    prefs->setString("selectedLanguage", "es");
    prefs->flush();
    // The old content survives because the new text replaces it only through the rename. The
    // temporary file is removed after the failure too.
    EXPECT_EQ(readText(file()), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "preferences.json.tmp"));
    EXPECT_TRUE(sink->contains(ferrow::platform::LogLevel::error, "Could not write preferences"));
    EXPECT_EQ(prefs->stringValue("selectedLanguage"), QStringLiteral("es"));  // memory keeps the new value
}

TEST_F(PreferencesTest, ChangedOnlyForRealChangesAndTheLastWriteWins) {
    auto prefs = open();
    // The spy has to be connected before the first set, or that signal would be missed.
    QSignalSpy spy(prefs.get(), &Preferences::changed);
    prefs->setBool("expertModeEnabled", true);
    prefs->setBool("expertModeEnabled", true);
    prefs->setString("expertModeEnabled", "true");  // another type is a change
    prefs->remove("missing");
    prefs->remove("expertModeEnabled");
    // Three signals from five calls: the first setBool, the change to a string and the removal of
    // an existing key. Setting an equal value and removing a missing key send none.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "expertModeEnabled");

    for (int i = 0; i < 200; ++i) prefs->setInteger("counter", i);
    prefs->flush();
    // Opened while the first store is still alive, so 199 must have reached the file through
    // flush() and not through a destructor.
    auto reread = std::make_unique<Preferences>(stateDir(), Logger("t", "t", {sink}));
    EXPECT_EQ(reread->integerValue("counter"), 199);
    EXPECT_FALSE(reread->contains("expertModeEnabled"));
}
