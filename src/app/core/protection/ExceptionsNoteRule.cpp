/*
 * Decides whether the exceptions note is due, with one stored Boolean as its only memory, so a
 * true answer also uses the note up.
 */
#include "app/core/protection/ExceptionsNoteRule.h"

#include "app/core/foundation/Preferences.h"
#include "shared/ExceptionCatalog.h"

namespace ferrow::app {

bool ExceptionsNoteRule::shouldShow(const QStringList& enabledCategoryKeys, Preferences& preferences) {
    const QString key = QString::fromLatin1(shownKey);
    if (preferences.boolValue(key) == std::optional<bool>(true)) return false;
    const auto& relevant = shared::ExceptionCatalog::relevantCategoryKeys();
    const bool applies = std::any_of(enabledCategoryKeys.begin(), enabledCategoryKeys.end(),
                                     [&](const QString& k) { return relevant.count(k.toStdString()) > 0; });
    // Leaving before the write keeps the note available for a later change that does include a
    // relevant category.
    if (!applies) return false;
    preferences.setBool(key, true);
    return true;
}

}  // namespace ferrow::app
