#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

#include "app/core/account/AccountForm.h"
#include "app/core/devices/PasskeyInfo.h"

namespace ferrow::app {

// The account's passkeys: the list, adding one of this computer, deleting
// one after a confirmation. Loads when built and on "Try Again"; only the
// latest load's result is taken. An added passkey is appended without a
// reload; a cancelled prompt shows nothing; a deleted passkey leaves the
// list (every entry of its id) only once the backend has agreed. One add
// and one delete at a time. Dates read relative to `now` in abbreviated units.
class PasskeyManagementModel : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    Q_PROPERTY(QVariantList passkeys READ passkeyRows NOTIFY stateChanged)
    Q_PROPERTY(bool isAdding READ isAdding NOTIFY stateChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY stateChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY stateChanged)
public:
    explicit PasskeyManagementModel(AccountFormContext context, QObject* parent = nullptr);

    bool isLoading() const override { return loading_; }
    QString errorMessage() const override { return error_.value_or(QString()); }
    // "loading", "errorOnly" (a failure and nothing listed) or "content".
    QString body() const;
    const QList<PasskeyInfo>& passkeys() const { return passkeys_; }
    QVariantList passkeyRows() const;
    bool isAdding() const { return adding_; }
    bool isDeleting() const { return deleting_; }
    bool showDeleteConfirmation() const { return passkeyToDelete_.has_value(); }
    QString deleteMessage() const;
    void setNow(std::function<QDateTime()> now) { now_ = std::move(now); }

    Q_INVOKABLE void load();
    // Shows `passkeys` as if a load had brought them; a load under way is dropped (previews).
    void present(QList<PasskeyInfo> passkeys);
    Q_INVOKABLE void add();
    // The row's "Delete": opens the confirmation for that passkey.
    Q_INVOKABLE void askDelete(const QString& id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    // The row's "Rename": the id and the name to start from (empty without one).
    Q_INVOKABLE QVariantList renameArguments(const QString& id) const;
    void dismissError() override;

protected:
    // A list that failed for the locked keyring loads again once it is open.
    void keyringUnlocked() override;

private:
    const PasskeyInfo* find(const QString& id) const;

    QList<PasskeyInfo> passkeys_;
    bool loading_ = true;
    bool adding_ = false;
    bool deleting_ = false;
    std::optional<QString> error_;
    std::optional<PasskeyInfo> passkeyToDelete_;
    quint64 generation_ = 0;
    std::function<QDateTime()> now_;
};

}  // namespace ferrow::app
