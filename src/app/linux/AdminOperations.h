#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/core/parental/AdminError.h"
#include "platform/Logger.h"
#include "shared/UninstallRetention.h"

namespace ferrow::app {

class HelperRunner;

// The application's fallback when the daemon cannot be reached: the change
// is made by ferrow-helper through pkexec (the user authenticates as an
// administrator), with the verb's input as JSON on standard input, on a
// worker thread; the completion comes on the main thread with nothing or the
// error: userCancelled (the request was dismissed, 126), notAuthorized (127)
// or scriptExecutionFailed with the helper's line. The helper writes
// config.json through the shared read-change-write and posts what is to be
// posted. Main thread only.
class AdminOperations : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<AdminError>)>;

    AdminOperations(HelperRunner& runner, platform::Logger logger, QObject* parent = nullptr);

    // filteringEnabled, filteringLastChanged and the manual pause; posts filteringStateChanged.
    void enableFilteringWithAuth(Completion completion);
    void disableFilteringWithAuth(Completion completion);
    // The enabled category keys and the base preset; posts nothing.
    void updateCategoriesWithAuth(const QStringList& keys, const std::optional<QString>& presetId,
                                  Completion completion);
    // The uninstall clean-up for a retention level; `appPath` must be the installed application.
    void performUninstallCleanupWithAuth(shared::UninstallRetention retention, const QString& appPath,
                                         Completion completion);

    // The current user is an administrator: a member of "sudo" or "wheel".
    static bool isCurrentUserAdmin();

private:
    void run(const QString& verb, const QByteArray& input, const char* successLine, Completion completion);

    HelperRunner& runner_;
    platform::Logger logger_;
};

}  // namespace ferrow::app
