/*
 * Finds one extension in the listing text and returns whether it is active, with its version and
 * build. read decodes the bytes and scans them line by line, and versionOf picks the version group
 * out of a matching line. Neither keeps state: what was known before comes in through the previous
 * reading.
 */
#include "app/core/system/ExtensionListing.h"

#include <QStringDecoder>
#include <QStringList>

namespace ferrow::app {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The first "(<digits and dots>/<digits>)" of a line, split in two.
std::optional<std::pair<QString, QString>> versionOf(const QString& line) {
    // Each opening bracket is tried in turn, so "(beta) (1.2/34)" fails at "(beta" and then gives
    // "1.2" and "34". Both halves need at least one character: "(/34)" and "(1.2/)" are passed
    // over.
    for (qsizetype open = line.indexOf(u'('); open >= 0; open = line.indexOf(u'(', open + 1)) {
        qsizetype i = open + 1;
        qsizetype versionEnd = i;
        while (versionEnd < line.size() && (isDigit(line[versionEnd]) || line[versionEnd] == u'.')) ++versionEnd;
        if (versionEnd == i || versionEnd >= line.size() || line[versionEnd] != u'/') continue;
        qsizetype buildEnd = versionEnd + 1;
        while (buildEnd < line.size() && isDigit(line[buildEnd])) ++buildEnd;
        if (buildEnd == versionEnd + 1 || buildEnd >= line.size() || line[buildEnd] != u')') continue;
        QString version = line.mid(i, versionEnd - i);
        QString build = line.mid(versionEnd + 1, buildEnd - versionEnd - 1);
        return std::make_pair(version, build);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ExtensionListing::Reading> ExtensionListing::read(const QByteArray& output, const QString& identifier,
                                                                const Reading& previous) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() converts only when its result becomes a QString, so hasError() has to be asked
    // after this line.
    QString text = decoder.decode(output);
    if (decoder.hasError()) return std::nullopt;
    // Starts from the old version so that a matching line without one keeps it.
    Reading reading{false, previous.version, previous.build};
    for (const QString& line : text.split(u'\n')) {
        if (!line.contains(identifier) || !line.contains(QStringLiteral("[activated enabled]"))) continue;
        reading.activatedAndEnabled = true;
        if (auto version = versionOf(line)) {
            reading.version = version->first;
            reading.build = version->second;
        }
    }
    if (!reading.activatedAndEnabled) {
        reading.version.reset();
        reading.build.reset();
    }
    return reading;
}

}  // namespace ferrow::app
