/*
 * Gives a test a Preferences object on a directory of its own, with the log it needs, and reads
 * the stored file back as text.
 */
#pragma once

#include <memory>

#include "app/core/foundation/Preferences.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

namespace ferrow::test {

// Preferences in a temporary state directory, optionally seeded with a file.
struct TempPreferences {
    explicit TempPreferences(const std::string& json = {}) {
        // Seeding comes before Preferences is constructed, so the file is already there; an empty
        // string writes none.
        if (!json.empty()) {
            std::filesystem::create_directories(dir.path() / "state");
            writeText(dir.path() / "state" / "preferences.json", json);
        }
        preferences = std::make_unique<app::Preferences>(QString::fromStdString((dir.path() / "state").string()),
                                                         log.logger);
    }

    std::string fileText() {
        // Flushed first, so the text includes changes not yet written.
        preferences->flush();
        return readText(dir.path() / "state" / "preferences.json");
    }

    TempDir dir;
    TestLogger log;
    std::unique_ptr<app::Preferences> preferences;
};

}  // namespace ferrow::test
