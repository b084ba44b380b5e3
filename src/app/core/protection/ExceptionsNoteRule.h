#pragma once

#include <QStringList>

namespace ferrow::app {

class Preferences;

// The one-time note about compatibility exceptions: shown at the first
// accepted category change that includes a category where exceptions apply.
struct ExceptionsNoteRule {
    static constexpr const char* shownKey = "exceptions_note_shown";

    // False once the note was shown (the Boolean true under the key) or when
    // no key is relevant; otherwise records the note as shown and answers true.
    static bool shouldShow(const QStringList& enabledCategoryKeys, Preferences& preferences);
};

}  // namespace ferrow::app
