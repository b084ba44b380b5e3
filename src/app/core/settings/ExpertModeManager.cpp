/*
 * Holds the expert-mode flag in memory, read once from the preferences at construction and written
 * through on every assignment.
 */
#include "app/core/settings/ExpertModeManager.h"

#include <cstdio>

#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"

namespace ferrow::app {

ExpertModeManager::ExpertModeManager(Preferences& preferences, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      enabled_(preferences.boolValue(QString::fromUtf16(PreferenceKeys::expertModeEnabled)).value_or(false)) {}

void ExpertModeManager::setEnabled(bool value) {
    // Compared before the assignment overwrites the old value; the signal comes last, so observers
    // find both the flag and the preference updated.
    const bool differs = value != enabled_;
    enabled_ = value;
    preferences_.setBool(QString::fromUtf16(PreferenceKeys::expertModeEnabled), value);
    std::printf("%s\n", value ? "[ExpertMode] Expert mode enabled" : "[ExpertMode] Expert mode disabled");
    std::fflush(stdout);
    if (differs) emit isEnabledChanged();
}

}  // namespace ferrow::app
