/*
 * Holds the state behind the passkey list screen and runs its network work as tasks whose
 * callbacks update that state. Loading, adding and deleting each have their own flag but share one
 * error, which every new operation clears at its start. Each change ends in changed(), so that
 * readers of the properties see the new state. Deleting takes two steps: askDelete() stores the
 * passkey, then confirmDelete() sends the request.
 */
#include "app/core/devices/PasskeyManagementModel.h"

#include <memory>

#include "app/core/account/AccountService.h"
#include "app/core/devices/PasskeyListResponse.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/RelativeDateText.h"

namespace ferrow::app {

namespace {

// The callback given to run() receives only a failure, so the result travels through `out`, which
// the task and the callback share and keep alive.
Task<void> fetchInto(AccountService* account, std::shared_ptr<QList<PasskeyInfo>> out) {
    const QByteArray body = co_await account->authenticatedGet(QStringLiteral("/api/auth/passkeys"));
    *out = PasskeyListResponse::decode(body).passkeys;
}

Task<void> registerInto(AccountService* account, std::shared_ptr<std::optional<PasskeyInfo>> out) {
    *out = co_await account->registerPasskey(std::nullopt);
}

Task<void> deleteOne(AccountService* account, QString id) { co_await account->deletePasskey(std::move(id)); }

}  // namespace

// body() reads "loading" from construction until a load finishes or present() is called. The clock
// can be replaced through setNow().
PasskeyManagementModel::PasskeyManagementModel(AccountFormContext context, QObject* parent)
    : AccountForm(std::move(context), parent), now_([] { return QDateTime::currentDateTimeUtc(); }) {}

QString PasskeyManagementModel::body() const {
    if (loading_) return QStringLiteral("loading");
    // With passkeys already listed, a failure leaves the body at "content" and the list in view.
    if (error_ && passkeys_.isEmpty()) return QStringLiteral("errorOnly");
    return QStringLiteral("content");
}

void PasskeyManagementModel::load() {
    const quint64 generation = ++generation_;
    loading_ = true;
    error_.reset();
    changed();
    auto out = std::make_shared<QList<PasskeyInfo>>();
    run(fetchInto(&context_.service, out), [this, generation, out](std::exception_ptr failure) {
        // With loads 1 and 2 running, the result of 1 finds `generation_` at 2 and leaves
        // everything alone, including `loading_`, which belongs to load 2.
        if (generation != generation_) return;  // a newer load is running or done
        // A failure without a text still sets an empty error, so body() can read "errorOnly" and
        // keyringUnlocked() loads again.
        if (failure) error_ = describe(failure).value_or(QString());
        else passkeys_ = *out;
        loading_ = false;
        changed();
    });
}

void PasskeyManagementModel::present(QList<PasskeyInfo> passkeys) {
    // Outdates any load under way, whose callback would otherwise overwrite this list.
    ++generation_;
    passkeys_ = std::move(passkeys);
    loading_ = false;
    error_.reset();
    changed();
}

void PasskeyManagementModel::add() {
    if (adding_) return;
    adding_ = true;
    error_.reset();
    changed();
    auto out = std::make_shared<std::optional<PasskeyInfo>>();
    run(registerInto(&context_.service, out), [this, out](std::exception_ptr failure) {
        // Unlike in load(), a failure without a description leaves the error unset.
        if (failure) error_ = describe(failure);  // nothing for a cancelled prompt
        else if (*out) passkeys_.append(**out);
        adding_ = false;
        changed();
    });
}

void PasskeyManagementModel::askDelete(const QString& id) {
    const PasskeyInfo* passkey = find(id);
    if (!passkey) return;
    // A copy, so the confirmation keeps its name and id even if a load replaces the list
    // meanwhile.
    passkeyToDelete_ = *passkey;
    changed();
}

void PasskeyManagementModel::cancelDelete() {
    if (!passkeyToDelete_) return;
    passkeyToDelete_.reset();
    changed();
}

void PasskeyManagementModel::confirmDelete() {
    if (!passkeyToDelete_) return;
    // Copied before the reset destroys the stored passkey.
    const QString id = passkeyToDelete_->id;
    passkeyToDelete_.reset();
    // While another delete runs, the confirmation just closes and this passkey is not deleted.
    if (deleting_) {
        changed();
        return;
    }
    deleting_ = true;
    error_.reset();
    changed();
    run(deleteOne(&context_.service, id), [this, id](std::exception_ptr failure) {
        if (failure) error_ = describe(failure).value_or(QString());
        else passkeys_.removeIf([&](const PasskeyInfo& passkey) { return passkey.id == id; });
        deleting_ = false;
        changed();
    });
}

QString PasskeyManagementModel::deleteMessage() const {
    if (!passkeyToDelete_) return {};
    // The localized text keeps "%@" as its placeholder; a passkey named Laptop reads: delete
    // "Laptop"? One without a name shows the localized "Passkey".
    const QString name = passkeyToDelete_->deviceName.value_or(context_.localizer.localized(QStringLiteral("Passkey")));
    return context_.localizer
        .localized(QStringLiteral("Are you sure you want to delete \"%@\"? You won't be able to sign in with it anymore."))
        .replace(QStringLiteral("%@"), name);
}

QVariantList PasskeyManagementModel::renameArguments(const QString& id) const {
    const PasskeyInfo* passkey = find(id);
    if (!passkey) return {};
    return {passkey->id, passkey->deviceName.value_or(QString())};
}

void PasskeyManagementModel::keyringUnlocked() {
    // Any error still showing triggers the reload, one from adding or deleting included.
    if (error_) load();
}

void PasskeyManagementModel::dismissError() {
    if (!error_) return;
    error_.reset();
    changed();
}

// Returns the first match, or null for an unknown id. The pointer aims into `passkeys_` and holds
// only until that list changes.
const PasskeyInfo* PasskeyManagementModel::find(const QString& id) const {
    for (const PasskeyInfo& passkey : passkeys_)
        if (passkey.id == id) return &passkey;
    return nullptr;
}

QVariantList PasskeyManagementModel::passkeyRows() const {
    // Read once, so that all rows are relative to the same instant.
    const QDateTime now = now_();
    QVariantList rows;
    for (const PasskeyInfo& passkey : passkeys_) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), passkey.id},
            {QStringLiteral("name"), passkey.deviceName.value_or(context_.localizer.localized(QStringLiteral("Passkey")))},
            {QStringLiteral("backedUp"), passkey.backedUp},
            {QStringLiteral("addedText"),
             RelativeDateText::format(passkey.createdAt, now, RelativeDateText::Style::abbreviated)},
            {QStringLiteral("lastUsedText"),
             RelativeDateText::format(passkey.lastUsedAt, now, RelativeDateText::Style::abbreviated)},
        });
    }
    return rows;
}

}  // namespace ferrow::app
