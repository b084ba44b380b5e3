/*
 * Checks printf-like formatting of numbers and text, then the lookup of translated strings built
 * on it. The format tests feed tables of format, arguments and expected text to static functions,
 * and switch Qt's default locale to see which digits and decimal sign come out. The translation
 * tests compile a small German catalogue into a temporary folder and point a Localizer at it. Two
 * pieces of state are process-wide, the default QLocale and the shared Localization, so a test
 * that changes one puts it back before it ends.
 */
#include "app/core/foundation/LocalizedFormat.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>

#include "app/core/foundation/Localizer.h"
#include "shared/Localization.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::LocalizedFormat;
using ferrow::app::Localizer;
using Arg = LocalizedFormat::Argument;

TEST(LocalizedFormatTest, FormsAndArguments) {
    struct Row {
        QString format;
        QList<Arg> arguments;
        QString expected;
    };
    // Exact ties round to the even digit: 0.5 gives 0, while 1.5 and 2.5 both give 2, and 2.25
    // with one decimal gives 2.2. The double nearest to 0.05 lies slightly above it, so that is no
    // tie and gives 0.1. Arguments convert to the placeholder's kind: 3 becomes 3.00 and 7.9 is
    // cut to 7. A placeholder without an argument, an unknown one such as "%x" and a lone "%" stay
    // in the text as written.
    const Row rows[] = {
        {"%.0f%%", {0.5}, "0%"},
        {"%.0f%%", {1.5}, "2%"},
        {"%.0f%%", {12.5}, "12%"},
        {"%.0f%%", {2.5}, "2%"},
        {"%.1f", {2.25}, "2.2"},
        {"%.1f", {0.05}, "0.1"},
        {"%.2f s", {qint64(3)}, "3.00 s"},
        {"%f", {1.0 / 3}, "0.333333"},
        {"%d blocked", {qint64(42)}, "42 blocked"},
        {"%ld", {qint64(-5)}, "-5"},
        {"%lld connections", {qint64(1234567890123)}, "1234567890123 connections"},
        {"%d", {7.9}, "7"},
        {"%@ is now blocked.", {QString("ads.example.com")}, "ads.example.com is now blocked."},
        {"Now protecting against %@ domains (+%@ new).", {QString("1,234"), QString("5")},
         "Now protecting against 1,234 domains (+5 new)."},
        {"%@", {qint64(7)}, "7"},
        {"100%%", {}, "100%"},
        {"%d left", {}, "%d left"},
        {"%x %", {qint64(1)}, "%x %"},
        {"%@ and %d", {QString("a")}, "a and %d"},
    };
    // Both sides become std::string so that a failure prints readable text; the format is added to
    // tell the rows apart.
    for (const Row& row : rows) {
        EXPECT_EQ(LocalizedFormat::format(row.format, row.arguments).toStdString(), row.expected.toStdString())
            << row.format.toStdString();
    }
}

TEST(LocalizedFormatTest, DecimalsUseTheApplicationsLocale) {
    // A default-constructed QLocale is a copy of the current default, so this keeps the value to
    // restore. The EXPECT checks do not leave the function, so the restore at the end is reached
    // even when one fails.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(LocalizedFormat::format("%.1fK", {1.5}).toStdString(), "1,5K");
    EXPECT_EQ(LocalizedFormat::format("%.0f%%", {2.5}).toStdString(), "2%");
    // The locale changes the decimal sign but adds no group separators: German would otherwise
    // write 1.234 and 56.789.
    EXPECT_EQ(LocalizedFormat::format("%d of %lld", {qint64(1234), qint64(56789)}).toStdString(), "1234 of 56789");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(LocalizedFormat::format("%.2f", {12345.678}).toStdString(), "12345.68");
    QLocale::setDefault(before);
}

// Every number in the digits of the application's locale: Arabic-Indic with
// the Arabic decimal sign in Arabic (never Latin digits with an Arabic
// point), Latin in Chinese; texts given to "%@" stay as they are.
TEST(LocalizedFormatTest, NumbersAreWrittenInTheLocalesDigits) {
    // Kept for the restore at the end, because the loop below replaces the process-wide default
    // once per row.
    const QLocale before;
    struct Row {
        QLocale locale;
        QString format;
        QList<Arg> arguments;
        QString expected;
    };
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Only what comes from a number changes script: 35.7 becomes three, five, the decimal sign
    // U+066B and seven in Arabic-Indic digits, while the K, the word "of" and the percent sign
    // come from the format and stay as they are. With "%@" the argument's type decides: the
    // integer 7 is converted, the digits inside the string "V4 2026" are not. 1.25 is an exact tie
    // and gives 1.2.
    const Row rows[] = {
        {arabic, "%.1fK", {35.7}, QString::fromUtf8("\u0663\u0665\u066b\u0667K")},
        {arabic, "%lld", {qint64(420)}, QString::fromUtf8("\u0664\u0662\u0660")},
        {arabic, "%d of %lld", {qint64(1234), qint64(56789)},
         QString::fromUtf8("\u0661\u0662\u0663\u0664 of \u0665\u0666\u0667\u0668\u0669")},
        {arabic, "%@", {qint64(7)}, QString::fromUtf8("\u0667")},
        {arabic, "%@", {QString("V4 2026")}, "V4 2026"},
        {arabic, "%.0f%%", {2.5}, QString::fromUtf8("\u0662%")},
        {chinese, "%.1fM", {1.25}, "1.2M"},
        {chinese, "%lld", {qint64(420)}, "420"},
    };
    for (const Row& row : rows) {
        QLocale::setDefault(row.locale);
        EXPECT_EQ(LocalizedFormat::format(row.format, row.arguments).toStdString(), row.expected.toStdString())
            << row.locale.name().toStdString() << " " << row.format.toStdString();
    }
    QLocale::setDefault(arabic);
    // number() follows the same default locale without a format string, and 1067628 comes out as
    // seven digits with no group separators.
    EXPECT_EQ(LocalizedFormat::number(qint64(1067628)).toStdString(),
              QString::fromUtf8("\u0661\u0660\u0666\u0667\u0666\u0662\u0668").toStdString());
    QLocale::setDefault(before);
}

TEST(LocalizedFormatTest, PlaceholdersInOrder) {
    // Repeats are kept, one entry for each occurrence, so two texts can be compared by number and
    // order of placeholders and not just by kind.
    EXPECT_EQ(LocalizedFormat::placeholders("Now protecting against %@ domains (+%@ new)."),
              (QStringList{"%@", "%@"}));
    // The precision is part of the returned placeholder, and the escaped "%%" is not counted as
    // one.
    EXPECT_EQ(LocalizedFormat::placeholders("%.0f%% of %lld, %d and %ld"), (QStringList{"%.0f", "%lld", "%d", "%ld"}));
    EXPECT_TRUE(LocalizedFormat::placeholders("100%% sure").isEmpty());
}

namespace {

// Compiles a German translation with Qt's own tool.
void writeGermanTranslation(const std::filesystem::path& directory) {
    const auto ts = directory / "ferrow_de.ts";
    // The entry "Protecting you from" has "%d" in its translation where the source has "%@", so
    // that the placeholder check has something to reject. Its neighbour "Now protecting against"
    // keeps "%@" and must be accepted.
    ferrow::test::writeText(ts, R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Ferrow</name>
    <message><source>Protection Updated</source><translation>Schutz aktualisiert</translation></message>
    <message><source>Protecting you from %@ domains.</source><translation>Schützt dich vor %d Domains.</translation></message>
    <message><source>Now protecting against %@ domains.</source><translation>Jetzt Schutz vor %@ Domains.</translation></message>
    <message><source>Light</source><translation>Leicht</translation></message>
</context>
</TS>
)");
    QProcess lrelease;
    lrelease.start(FERROW_LRELEASE, {QString::fromStdString(ts.string()), "-qm",
                                     QString::fromStdString((directory / "ferrow_de.qm").string())});
    // waitForFinished also returns false when the tool could not be started, so a wrong path fails
    // here and not at the exit code, which means something only once the process has ended.
    ASSERT_TRUE(lrelease.waitForFinished(30000));
    ASSERT_EQ(lrelease.exitCode(), 0) << lrelease.readAllStandardError().toStdString();
}

}  // namespace

TEST(LocalizerTest, GermanTranslationWithAPlaceholderCheck) {
    ferrow::test::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(writeGermanTranslation(dir.path()));
    ferrow::test::TestLogger log;
    {
        // The inner scope destroys both localizers before the shared selection is reset and before
        // the temporary folder with the catalogue goes away.
        Localizer localizer(QString::fromStdString(dir.path().string()), log.logger);
        // The two languages are set apart on purpose: with the platform on English and the
        // application on German, a lookup that used the wrong one would return the other text.
        localizer.setPlatformLanguage("en");
        localizer.setLanguage("de");

        EXPECT_EQ(localizer.localized("Protection Updated"), "Schutz aktualisiert");
        // qsTr in any QML file reaches the same table.
        EXPECT_EQ(QCoreApplication::translate("Gallery", "Protection Updated"), "Schutz aktualisiert");
        // The text is translated first and filled in afterwards, so the argument lands where the
        // German sentence has its placeholder.
        EXPECT_EQ(localizer.format("Now protecting against %@ domains.", {QString("12")}), "Jetzt Schutz vor 12 Domains.");
        // Placeholders differ from the English text: English, with a warning.
        EXPECT_EQ(localizer.localized("Protecting you from %@ domains."), "Protecting you from %@ domains.");
        EXPECT_TRUE(log.sink->contains(ferrow::platform::LogLevel::warning, "Protecting you from %@ domains."));
        // Untranslated stays English.
        EXPECT_EQ(localizer.localized("Ferrow Paused"), "Ferrow Paused");
        // The platform lookup keeps the language of the start.
        EXPECT_EQ(localizer.platformLocalized("Protection Updated"), "Protection Updated");
        // The shared models follow the in-app language.
        EXPECT_EQ(ferrow::shared::localized("Light"), "Leicht");

        // Going back to English has to undo the German choice in all three places checked below:
        // the localizer itself, Qt's own translate() and the shared models.
        localizer.setLanguage("en");
        EXPECT_EQ(localizer.localized("Protection Updated"), "Protection Updated");
        EXPECT_EQ(QCoreApplication::translate("Gallery", "Protection Updated"), "Protection Updated");
        EXPECT_EQ(ferrow::shared::localized("Light"), "Light");

        // The reverse case: only the platform language is German, so platformLocalized()
        // translates while localized() stays English.
        Localizer platform(QString::fromStdString(dir.path().string()), log.logger);
        platform.setPlatformLanguage("de");
        EXPECT_EQ(platform.platformLocalized("Protection Updated"), "Schutz aktualisiert");
        EXPECT_EQ(platform.localized("Protection Updated"), "Protection Updated");
    }
    // setLanguage() also reaches this process-wide object, as the "Light" checks show; nullopt
    // drops the selection so that later tests do not inherit it.
    ferrow::shared::Localization::shared().setSelectedLanguage(std::nullopt);
}

TEST(LocalizerTest, MissingTranslationFallsBackToEnglish) {
    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    Localizer localizer(QString::fromStdString(dir.path().string()), log.logger);
    // The folder is empty, so no Spanish catalogue can be found. The chosen language is still
    // reported as "es"; only the texts fall back, and the log says so.
    localizer.setLanguage("es");
    EXPECT_EQ(localizer.language(), "es");
    EXPECT_EQ(localizer.localized("Protection Updated"), "Protection Updated");
    EXPECT_TRUE(log.contains("No translations for es"));
    ferrow::shared::Localization::shared().setSelectedLanguage(std::nullopt);
}
