#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "app/core/account/AccountForm.h"

namespace ferrow::app {

// Confirming the removal of one device of the account. The removal runs
// once at a time: token, DELETE, the success view, a pause of at least
// 0.8 s on the scheduler, a refresh of the user (its failure ignored), the
// hand-off, then deviceAssignmentChanged. The sequence finishes in the
// page's task scope even when the form has gone. While it runs or after
// it succeeded, going back does nothing.
class RemoveDeviceForm : public AccountForm {
    Q_OBJECT
    Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
    Q_PROPERTY(bool isCurrent READ isCurrent CONSTANT)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY stateChanged)
public:
    static constexpr Clock::Duration successPause{800};

    RemoveDeviceForm(AccountFormContext context, QString deviceId, QString deviceName, bool isCurrent,
                     QObject* parent = nullptr);

    bool isLoading() const override { return removing_; }
    QString errorMessage() const override { return error_.value_or(QString()); }
    QString deviceName() const { return deviceName_; }
    bool isCurrent() const { return isCurrent_; }
    bool canRemove() const { return !removing_ && !showSuccess(); }
    bool allows(const QString& callback) const override;

    Q_INVOKABLE void remove();
    void dismissError() override;

private:
    friend struct RemoveDeviceSteps;
    void failed(std::exception_ptr failure);
    void removed();

    QString deviceId_;
    QString deviceName_;
    bool isCurrent_;
    bool removing_ = false;
    std::optional<QString> error_;
};

}  // namespace ferrow::app
