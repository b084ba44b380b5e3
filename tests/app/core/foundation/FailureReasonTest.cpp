// Why a change to the system failed: the catalog's sentence by the system
// error, and the system's own words after it, isolated left to right.

#include <gtest/gtest.h>

#include <cerrno>

#include "app/core/foundation/FailureReason.h"

using ferrow::app::FailureReason;

// A shown text is the sentence, a newline, then the detail between U+2066 and U+2069, so that a
// path or command keeps its left-to-right order inside right-to-left text. With an empty detail
// the newline and both marks are left out too, as in the refused service manager row.
TEST(FailureReasonTest, SentencesByTheSystemErrorAndTheDetailAfterThem) {
    // The flag given to file() picks the fallback sentence for error codes without one of their
    // own: EIO with false reads as a failed write, EBUSY with true as a failed removal. EACCES and
    // EPERM share one sentence.
    struct Case {
        FailureReason reason;
        const char* shown;
    } cases[] = {
        {FailureReason::file(EACCES, false, "/home/a/.config/autostart: Permission denied"),
         "Ferrow may not change files in this folder.\n\u2066/home/a/.config/autostart: Permission denied\u2069"},
        {FailureReason::file(EPERM, true, "x"), "Ferrow may not change files in this folder.\n\u2066x\u2069"},
        {FailureReason::file(EROFS, false, "x"), "The disk is read-only.\n\u2066x\u2069"},
        {FailureReason::file(ENOSPC, false, "x"), "The disk is full.\n\u2066x\u2069"},
        {FailureReason::file(EDQUOT, false, "x"), "The disk is full.\n\u2066x\u2069"},
        {FailureReason::file(EIO, false, "x"), "The file could not be written.\n\u2066x\u2069"},
        {FailureReason::file(EBUSY, true, "x"), "The file could not be removed.\n\u2066x\u2069"},
        {FailureReason::folder("cannot create /a/b"), "The folder could not be created.\n\u2066cannot create /a/b\u2069"},
        {FailureReason::serviceManager(false, "systemctl --user enable k: timed out"),
         "The user's service manager did not answer.\n\u2066systemctl --user enable k: timed out\u2069"},
        {FailureReason::serviceManager(true, ""), "The user's service manager refused the change."},
        {FailureReason{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(c.reason.shown(nullptr).toStdString(), c.shown);
        // The log keeps the system's words (English).
        EXPECT_EQ(c.reason.logText(), c.reason.detail.isEmpty() ? c.reason.reason : c.reason.detail);
        // Emptiness depends on the whole text, not on the detail: serviceManager(true, "") has no
        // detail and still counts as a failure, while a default-constructed reason is empty.
        EXPECT_EQ(c.reason.isEmpty(), std::string(c.shown).empty());
    }
}
