#pragma once

#include "app/core/account/SessionStateSource.h"

namespace ferrow::test {

// A session manager whose state and loading flag the test sets.
class FakeSessionSource : public app::SessionStateSource {
    Q_OBJECT
public:
    explicit FakeSessionSource(app::SessionState state = {}) : state_(std::move(state)) {}

    app::SessionState state() const override { return state_; }
    bool isLoading() const override { return loading_; }

    // Published values are delivered on every assignment, changed or not.
    void publish(app::SessionState state) {
        state_ = std::move(state);
        emit stateChanged();
    }
    void publishLoading(bool loading) {
        loading_ = loading;
        emit isLoadingChanged();
    }

private:
    app::SessionState state_;
    bool loading_ = false;
};

}  // namespace ferrow::test
