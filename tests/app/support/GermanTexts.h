#pragma once

#include <QProcess>
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/foundation/Localizer.h"
#include "shared/Localization.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

namespace ferrow::test {

// A small German catalog, compiled with Qt's own tool, and a localizer set
// to it; while it lives, the application's installed translator is German
// too. Give the English text and its German translation for each entry.
class GermanTexts {
public:
    explicit GermanTexts(const std::vector<std::pair<QString, QString>>& entries) {
        std::string ts =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"de_DE\">\n"
            "<context>\n    <name>Ferrow</name>\n";
        for (const auto& [english, german] : entries) {
            ts += "    <message><source>" + english.toHtmlEscaped().toStdString() + "</source><translation>" +
                  german.toHtmlEscaped().toStdString() + "</translation></message>\n";
        }
        ts += "</context>\n</TS>\n";
        writeText(dir_ / "ferrow_de.ts", ts);
        QProcess lrelease;
        lrelease.start(FERROW_LRELEASE, {QString::fromStdString((dir_ / "ferrow_de.ts").string()), "-qm",
                                         QString::fromStdString((dir_ / "ferrow_de.qm").string())});
        if (!lrelease.waitForFinished(30000) || lrelease.exitCode() != 0) {
            error_ = "lrelease failed: " + lrelease.readAllStandardError().toStdString();
            return;
        }
        localizer_.emplace(QString::fromStdString(dir_.path().string()), log_.logger);
        localizer_->setLanguage("de");
    }
    ~GermanTexts() {
        localizer_.reset();
        shared::Localization::shared().setSelectedLanguage(std::nullopt);
    }
    GermanTexts(const GermanTexts&) = delete;
    GermanTexts& operator=(const GermanTexts&) = delete;

    // Empty when the catalog is in use; otherwise why not.
    const std::string& error() const { return error_; }
    app::Localizer& localizer() { return *localizer_; }

private:
    TempDir dir_;
    TestLogger log_;
    std::optional<app::Localizer> localizer_;
    std::string error_;
};

}  // namespace ferrow::test
