#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "shared/BlocklistCategoryGroup.h"

namespace ferrow::app {

// A one-shot request to the blocklists page to bring one group's section
// into view. Observers hear only of real changes. Main thread only.
class BlocklistsNavigation : public QObject {
    Q_OBJECT
    // The group's raw value, or empty.
    Q_PROPERTY(QString pendingFocus READ pendingFocusName WRITE setPendingFocusName NOTIFY pendingFocusChanged)
public:
    using QObject::QObject;

    const std::optional<shared::BlocklistCategoryGroup>& pendingFocus() const { return pendingFocus_; }
    void setPendingFocus(std::optional<shared::BlocklistCategoryGroup> group) {
        if (pendingFocus_ == group) return;
        pendingFocus_ = group;
        emit pendingFocusChanged();
    }
    QString pendingFocusName() const {
        return pendingFocus_ ? QString::fromUtf8(pendingFocus_->rawValue().data(), pendingFocus_->rawValue().size())
                             : QString();
    }
    void setPendingFocusName(const QString& name) {
        setPendingFocus(shared::BlocklistCategoryGroup::fromRawValue(name.toStdString()));
    }

signals:
    void pendingFocusChanged();

private:
    std::optional<shared::BlocklistCategoryGroup> pendingFocus_;
};

}  // namespace ferrow::app
