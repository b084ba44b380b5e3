/*
 * Forwards rule requests to the daemon client through a guarded pointer, so this object may
 * outlive the client.
 */
#pragma once

#include <QPointer>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/insights/AppRuleService.h"

namespace ferrow::app {

// Application rules through the daemon client (no PIN).
class DaemonAppRuleService : public AppRuleService {
public:
    explicit DaemonAppRuleService(DaemonClient& client) : client_(&client) {}

    void getAppRules(RulesCompletion completion) override {
        // Once the client is destroyed the QPointer is null: the call returns without running the
        // completion, so no answer arrives.
        if (!client_) return;
        client_->getAppRules(std::move(completion));
    }
    void setAppRule(const QString& signingIdentifier, shared::AppRulePolicy policy,
                    AckCompletion completion) override {
        if (!client_) return;
        client_->setAppRule(signingIdentifier, policy, std::nullopt, std::move(completion));
    }

private:
    QPointer<DaemonClient> client_;
};

}  // namespace ferrow::app
