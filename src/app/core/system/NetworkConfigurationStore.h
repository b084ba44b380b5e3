#pragma once

#include <functional>
#include <vector>

#include "app/core/system/ControlError.h"
#include "app/core/system/NetworkConfiguration.h"
#include "shared/NetworkConfigurationRecord.h"

namespace ferrow::app {

// The application's network configurations (the records in
// <support-dir>/network-configurations/, written only by ferrow-helper) and
// their live effect. Completions run once, on the main thread, after the
// call has returned.
class NetworkConfigurationStore {
public:
    using LoadCompletion = std::function<void(ControlResult<std::vector<NetworkConfiguration>>)>;

    virtual ~NetworkConfigurationStore() = default;

    // Every record, in file-name order, with the live state.
    virtual void loadAll(LoadCompletion completion) = 0;
    // Saves a record and applies it (the resolver, the content filter).
    virtual void save(const shared::NetworkConfigurationRecord& record, ControlCompletion completion) = 0;
    // Removes a stored record and undoes its effect.
    virtual void remove(const shared::NetworkConfigurationRecord& record, ControlCompletion completion) = 0;
    // Starts the transparent proxy's content filter.
    virtual void startTunnel(ControlCompletion completion) = 0;
};

}  // namespace ferrow::app
