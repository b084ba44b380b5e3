/*
 * Turns extension requests into runs of the helper and translates each outcome into the caller's
 * callbacks. Activation and deactivation differ only in the verb they pass to submit(), which runs
 * with privileges; list() runs without them and hands on the raw output. A submitted request ends
 * in either events.finished or events.failed, and a success may report events.replacing first.
 */
#include "app/linux/HelperExtensionBackend.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QStringList>

#include "app/linux/HelperRunner.h"

namespace ferrow::app {

HelperExtensionBackend::HelperExtensionBackend(HelperRunner& runner, platform::Logger logger)
    : runner_(runner), logger_(std::move(logger)) {}

void HelperExtensionBackend::submitActivation(const QString& identifier, Events events) {
    submit(QStringLiteral("activate-extension"), identifier, std::move(events));
}

void HelperExtensionBackend::submitDeactivation(const QString& identifier, Events events) {
    submit(QStringLiteral("deactivate-extension"), identifier, std::move(events));
}

// needsApproval is copied and queued on the runner's event loop, so it does not run inside this
// call. The copy is taken before `events` is moved into the completion below.
void HelperExtensionBackend::submit(const QString& verb, const QString& identifier, Events events) {
    // The request waits for polkit's answer from the start.
    QMetaObject::invokeMethod(&runner_, [needsApproval = events.needsApproval] { if (needsApproval) needsApproval(); },
                              Qt::QueuedConnection);
    const QByteArray input = QJsonDocument(QJsonObject{{"id", identifier}}).toJson(QJsonDocument::Compact);
    runner_.runPrivileged(verb, input, [identifier, events = std::move(events)](HelperRunner::Outcome outcome) {
        if (outcome.succeeded()) {
            // "replaced <id> <old> -> <new>"
            for (const QString& line : QString::fromUtf8(outcome.output).split(u'\n', Qt::SkipEmptyParts)) {
                const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
                // Other lines of the output are ignored. For identifier "ext", the line "replaced
                // ext 1.0 -> 1.1" calls replacing("1.0", "1.1").
                if (words.size() == 5 && words[0] == u"replaced" && words[1] == identifier && words[3] == u"->" &&
                    events.replacing) {
                    events.replacing(words[2], words[4]);
                }
            }
            return events.finished(completedResult);
        }
        if (outcome.launchError == 0 && outcome.exitStatus == HelperRunner::dismissedStatus) {
            return events.failed(cancelledCode, QString::fromLatin1(notApprovedText));
        }
        // A launch error is negated, so 2 becomes -2, while an exit status of 2 stays 2. With
        // neither, the code is -1.
        const int64_t code = outcome.launchError != 0 ? -outcome.launchError : outcome.exitStatus.value_or(-1);
        events.failed(code, outcome.failureText());
    });
}

void HelperExtensionBackend::list(std::function<void(std::optional<QByteArray>)> completion) {
    runner_.runUnprivileged(QStringLiteral("list"), listTimeLimit,
                            [this, completion = std::move(completion)](HelperRunner::Outcome outcome) {
                                if (!outcome.succeeded()) {
                                    logger_.error("Failed to get extension version: %s",
                                                  outcome.failureText().toUtf8().constData());
                                    // nullopt marks a failed listing and keeps it distinct from a
                                    // listing with empty output.
                                    return completion(std::nullopt);
                                }
                                completion(outcome.output);
                            });
}

}  // namespace ferrow::app
