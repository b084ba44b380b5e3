#pragma once

#include <QString>

namespace ferrow::app {

class Localizer;

// Why a change to the system failed, as a page shows it: a sentence of the
// catalog (its English text, translated when shown) and the system's own
// words (a path with the error the system gave, a command's output), kept
// as they are and shown as the sentence's detail.
struct FailureReason {
    QString reason;
    QString detail;

    bool isEmpty() const { return reason.isEmpty() && detail.isEmpty(); }
    // For the log: the system's words, else the sentence (English).
    QString logText() const;
    // In the chosen language (the localizer's, else the application's
    // installed catalog): the translated sentence, then on the next line the
    // detail, read left to right wherever it stands (a right-to-left page
    // keeps the sentence's direction). Empty when there is no failure.
    QString shown(const Localizer* localizer) const;

    // A file in the user's folders could not be written (or removed) for
    // the system error `number`; `detail` is the path and the error's text.
    static FailureReason file(int number, bool removing, QString detail);
    // A folder could not be made.
    static FailureReason folder(QString detail);
    // The user's service manager (systemctl --user) failed: it did not run
    // or answer in time (`answered` false), or it refused.
    static FailureReason serviceManager(bool answered, QString detail);

    bool operator==(const FailureReason&) const = default;
};

}  // namespace ferrow::app
