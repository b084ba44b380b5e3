#pragma once

#include <QObject>

#include "app/core/account/SessionState.h"

namespace ferrow::app {

// The session manager as the access state sees it: the current state and
// whether a restore runs, each with a change signal. The account service
// implements it.
class SessionStateSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual SessionState state() const = 0;
    virtual bool isLoading() const = 0;

signals:
    void stateChanged();
    void isLoadingChanged();
};

}  // namespace ferrow::app
