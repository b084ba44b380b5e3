#pragma once

#include <QByteArray>
#include <chrono>

#include "app/core/system/NetworkConfigurationStore.h"
#include "platform/Logger.h"

namespace ferrow::app {

class HelperRunner;

// The network configurations through ferrow-helper: reading is `ferrow-helper
// state` with the user's rights (the stored records and their live effect,
// ended after 10 s); saving, removing and starting the content filter go
// through pkexec. A dismissed approval fails with code 4, anything else with
// the helper's line.
class HelperNetworkConfigurationStore : public NetworkConfigurationStore {
public:
    static constexpr std::chrono::seconds stateTimeLimit{10};

    HelperNetworkConfigurationStore(HelperRunner& runner, platform::Logger logger);

    void loadAll(LoadCompletion completion) override;
    void save(const shared::NetworkConfigurationRecord& record, ControlCompletion completion) override;
    void remove(const shared::NetworkConfigurationRecord& record, ControlCompletion completion) override;
    void startTunnel(ControlCompletion completion) override;

    // The configurations of the helper's state output; throws std::invalid_argument.
    static std::vector<NetworkConfiguration> parseState(const QByteArray& output);

private:
    void runPrivileged(const QString& verb, const QByteArray& input, ControlCompletion completion);

    HelperRunner& runner_;
    platform::Logger logger_;
};

}  // namespace ferrow::app
