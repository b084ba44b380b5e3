/*
 * Builds the JSON input for each privileged verb and turns the helper's outcome into a completion.
 * The public methods differ only in verb, input and success line; run() hands these to
 * HelperRunner and sorts the result into success, dismissed, refused or failed, logging each
 * before it completes. The group check at the end is separate from this path and uses no object
 * state.
 */
#include "app/linux/AdminOperations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "app/linux/HelperRunner.h"

namespace ferrow::app {

AdminOperations::AdminOperations(HelperRunner& runner, platform::Logger logger, QObject* parent)
    : QObject(parent), runner_(runner), logger_(std::move(logger)) {}

// `successLine` is kept as a bare pointer until the outcome arrives, so it must live that long;
// the callers pass string literals. The callback also logs through `this`, which must still exist
// then. Each branch calls the completion exactly once.
void AdminOperations::run(const QString& verb, const QByteArray& input, const char* successLine,
                          Completion completion) {
    runner_.runPrivileged(verb, input, [this, successLine, completion = std::move(completion)](HelperRunner::Outcome outcome) {
        if (outcome.succeeded()) {
            logger_.notice("%s", successLine);
            return completion(std::nullopt);
        }
        // The exit status counts only when the helper was launched. A launch error therefore skips
        // this test and the next, and ends as scriptExecutionFailed whatever exitStatus holds.
        if (outcome.launchError == 0 && outcome.exitStatus == HelperRunner::dismissedStatus) {
            logger_.info("User cancelled admin authentication");
            return completion(AdminError::userCancelled());
        }
        if (outcome.launchError == 0 && outcome.exitStatus == HelperRunner::notAuthorizedStatus) {
            logger_.error("Admin authentication refused");
            return completion(AdminError::notAuthorized());
        }
        const QString text = outcome.failureText();
        logger_.error("Privileged operation failed: %s", text.toUtf8().constData());
        completion(AdminError::scriptExecutionFailed(text));
    });
}

void AdminOperations::enableFilteringWithAuth(Completion completion) {
    run(QStringLiteral("set-filtering"), QJsonDocument(QJsonObject{{"enabled", true}}).toJson(QJsonDocument::Compact),
        "Filtering enabled with admin auth", std::move(completion));
}

void AdminOperations::disableFilteringWithAuth(Completion completion) {
    run(QStringLiteral("set-filtering"), QJsonDocument(QJsonObject{{"enabled", false}}).toJson(QJsonDocument::Compact),
        "Filtering disabled with admin auth", std::move(completion));
}

void AdminOperations::updateCategoriesWithAuth(const QStringList& keys, const std::optional<QString>& presetId,
                                               Completion completion) {
    // presetId is always sent, as JSON null when there is no preset, so the helper can tell "no
    // preset" from a field left out.
    QJsonObject input{{"keys", QJsonArray::fromStringList(keys)},
                      {"presetId", presetId ? QJsonValue(*presetId) : QJsonValue(QJsonValue::Null)}};
    logger_.info("Updating %lld categories with admin auth", static_cast<long long>(keys.size()));
    run(QStringLiteral("set-categories"), QJsonDocument(input).toJson(QJsonDocument::Compact),
        "Categories updated with admin auth", std::move(completion));
}

void AdminOperations::performUninstallCleanupWithAuth(shared::UninstallRetention retention, const QString& appPath,
                                                      Completion completion) {
    logger_.info("performUninstallCleanupWithAuth called with retention level %lld",
                 static_cast<long long>(retention));
    QJsonObject input{{"retention", static_cast<qint64>(retention)}, {"appPath", appPath}};
    run(QStringLiteral("uninstall"), QJsonDocument(input).toJson(QJsonDocument::Compact),
        "Uninstall cleanup completed with admin auth", std::move(completion));
}

// Looks up the real user id and reads the group database rather than this process's own groups, so
// a membership added since login already counts. A user without a passwd entry is not an
// administrator.
bool AdminOperations::isCurrentUserAdmin() {
    passwd* user = ::getpwuid(::getuid());
    if (!user) return false;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // When the buffer is too small, getgrouplist returns -1 and sets count to the size it needs:
    // with 70 groups the first call fails, the vector grows from 64 to 70 and the second call
    // fills it.
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
    }
    // Drops the unused tail: with 3 groups, the other 61 zeros would otherwise be looked up as
    // group id 0.
    groups.resize(static_cast<size_t>(count));
    for (gid_t gid : groups) {
        group* entry = ::getgrgid(gid);
        // A group id without an entry in the database gives null and is skipped.
        if (entry && (std::string(entry->gr_name) == "sudo" || std::string(entry->gr_name) == "wheel")) return true;
    }
    return false;
}

}  // namespace ferrow::app
