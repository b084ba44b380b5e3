#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace ferrow::app {

class CategoryCatalog;
class Preferences;

// The bookkeeping both category screens share after a successful change:
// the last partial choice of social networks and the one-time note on
// compatibility exceptions, both in the application's preferences.
class CategorySelectionRules {
public:
    static constexpr const char* partialSocialKey = "basicTile.partial.socialNetworksAll";
    static constexpr const char* exceptionsNoteShownKey = "exceptions_note_shown";

    // Stores the enabled social networks when the group is partial (sorted;
    // unchanged lists are not written); otherwise leaves the stored list.
    static void savePartialSelection(const QSet<QString>& enabledKeys, const QStringList& socialChildren,
                                     Preferences& preferences);
    // True the first time the keys hold a strict ad level; records that in the same step.
    static bool shouldShowExceptionsNote(const QSet<QString>& keys, Preferences& preferences);
};

}  // namespace ferrow::app
