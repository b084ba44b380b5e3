/*
 * Checks the icon symbol table from both ends. The first test scans the QML sources for icon names
 * and looks each one up; the second shapes every ligature in the table with the icon font and
 * expects a single real glyph.
 */
#include "app/ui/controls/SymbolTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include "app/ui/controls/AppFonts.h"

using ferrow::app::SymbolTable;

TEST(SymbolTableTest, EveryIconNameInTheQmlSourcesIsInTheTable) {
    SymbolTable table;
    ASSERT_FALSE(table.entries().isEmpty());
    // Captures literal names only: Icon { size: 16; name: "house" } yields house. The class [^{}]
    // spans lines but stops at any brace, so a name written after a nested block is not found.
    const QRegularExpression icon(QStringLiteral(R"(\bIcon\s*\{[^{}]*?\bname:\s*"([^"]*)\")"));
    int found = 0;
    // The module's pages and the previews screens draws.
    for (const char* folder : {FERROW_UI_SOURCE_DIR, FERROW_PREVIEWS_SOURCE_DIR}) {
        for (QDirIterator files(QString::fromUtf8(folder), {QStringLiteral("*.qml")}, QDir::Files,
                                QDirIterator::Subdirectories);
             files.hasNext();) {
            const QString file = files.next();
            QFile qml(file);
            ASSERT_TRUE(qml.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(qml.readAll());
            for (auto it = icon.globalMatch(text); it.hasNext();) {
                const QString name = it.next().captured(1);
                ++found;
                EXPECT_FALSE(table.ligature(name).isEmpty()) << file.toStdString() << ": " << name.toStdString();
            }
        }
    }
    // Without a minimum, a wrong folder or a pattern that matches nothing would let the loop pass
    // unnoticed.
    EXPECT_GE(found, 5);
    EXPECT_TRUE(table.ligature("no.such.symbol").isEmpty());
}

TEST(SymbolTableTest, EveryLigatureShapesToOneGlyph) {
    const int id = QFontDatabase::addApplicationFont(ferrow::app::AppFonts::iconFontFile);
    ASSERT_GE(id, 0) << "missing " << ferrow::app::AppFonts::iconFontFile;
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
    ASSERT_EQ(family, ferrow::app::AppFonts::iconFamily);
    SymbolTable table;
    for (auto it = table.entries().begin(); it != table.entries().end(); ++it) {
        QFont font(family);
        font.setPixelSize(24);
        QTextLayout layout(it.value(), font);
        // Glyph runs exist only after a line has been laid out.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        qsizetype glyphs = 0;
        bool realGlyph = true;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            glyphs += run.glyphIndexes().size();
            // Qt may fall back to another font for characters this one lacks, so the family is
            // checked for each run.
            EXPECT_EQ(run.rawFont().familyName(), family) << it.key().toStdString();
            // Index 0 is the font's missing-glyph box. It would also count as one glyph, so the
            // count alone proves too little; a four-letter ligature the font does not join would
            // typically give four.
            for (quint32 index : run.glyphIndexes()) realGlyph = realGlyph && index != 0;
        }
        EXPECT_EQ(glyphs, 1) << it.key().toStdString() << " -> " << it.value().toStdString();
        EXPECT_TRUE(realGlyph) << it.key().toStdString();
    }
}
