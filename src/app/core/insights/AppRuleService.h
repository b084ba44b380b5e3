#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "app/core/daemon/DaemonResult.h"
#include "shared/DaemonConfig.h"

namespace ferrow::app {

// The daemon's application rules as the detail page uses them; the
// application gives the daemon client, tests a fake. Main thread.
class AppRuleService {
public:
    using RulesCompletion = std::function<void(DaemonResult<std::vector<shared::AppRule>>)>;
    using AckCompletion = std::function<void(DaemonAck)>;

    virtual ~AppRuleService() = default;
    virtual void getAppRules(RulesCompletion completion) = 0;
    virtual void setAppRule(const QString& signingIdentifier, shared::AppRulePolicy policy,
                            AckCompletion completion) = 0;
};

}  // namespace ferrow::app
