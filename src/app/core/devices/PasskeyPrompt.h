#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ferrow::app {

// The application's own passkey dialog, standing in for the platform's
// sheet: a confirmation to create a passkey ("Create a passkey for <name> on
// this computer?"), or a choice among the passkeys that may sign in.
class PasskeyPrompt {
public:
    struct Request {
        enum class Kind { create, choose };

        Kind kind = Kind::create;
        QString rpId;
        // The English text, the key of its translation ("%1": the account).
        QString message;
        QString accountName;  // create: the account the passkey is for
        QStringList choices;  // choose: the accounts of the matching passkeys
    };

    // Runs once: with the chosen index (0 for a confirmed creation), or
    // nothing when the user cancels or closes the dialog.
    using Answer = std::function<void(std::optional<int> choice)>;

    class Dialog {
    public:
        virtual ~Dialog() = default;
        // Closes the dialog without an answer.
        virtual void close() = 0;
    };

    virtual ~PasskeyPrompt() = default;
    virtual std::unique_ptr<Dialog> show(const Request& request, Answer answer) = 0;

    static constexpr const char* createMessage =
        QT_TRANSLATE_NOOP("Ferrow", "Create a passkey for %1 on this computer?");
    static constexpr const char* chooseMessage =
        QT_TRANSLATE_NOOP("Ferrow", "Choose a passkey on this computer to sign in to %1.");
};

}  // namespace ferrow::app
