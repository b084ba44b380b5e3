#pragma once

// Scripted stand-ins for the extension backend and the network-configuration
// store. Every completion is delivered through the manual clock (after
// `delay`, zero by default), never inside the call.

#include <QObject>
#include <QPointer>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/foundation/ManualClock.h"
#include "app/core/system/ConnectionStatusSource.h"
#include "app/core/system/ExtensionBackend.h"
#include "app/core/system/NetworkConfigurationStore.h"

namespace ferrow::test {

class FakeNetworkConfigurationStore : public app::NetworkConfigurationStore {
public:
    using Record = shared::NetworkConfigurationRecord;

    explicit FakeNetworkConfigurationStore(app::ManualClock& clock) : clock_(clock) {}

    // What is stored; the live flag of a record follows its stored flag
    // unless `liveOverride` says otherwise.
    std::vector<app::NetworkConfiguration> configurations;
    std::optional<bool> liveOverride;
    app::VpnConnectionStatus connectionStatus = app::VpnConnectionStatus::disconnected;
    // Loads fail while this is positive (counting down); negative: always.
    int failingLoads = 0;
    std::optional<app::ControlError> saveError;
    std::optional<app::ControlError> removeError;
    std::optional<app::ControlError> startError;
    app::Clock::Duration delay{0};
    // A save of a record of this kind takes this long instead of `delay`.
    std::map<Record::Kind, app::Clock::Duration> saveDelays;
    // The content filter's unit stops when its record is saved off, as the
    // helper stops it (the next load reads it disconnected).
    bool unitFollowsRecord = false;

    int loads = 0;
    std::vector<Record> saved;
    std::vector<Record> removed;
    int tunnelStarts = 0;
    std::optional<app::VpnConnectionStatus> statusAfterStart;

    void loadAll(LoadCompletion completion) override {
        ++loads;
        std::optional<app::ControlError> error;
        if (failingLoads != 0) {
            if (failingLoads > 0) --failingLoads;
            error = app::ControlError::failed("load failed " + QString::number(loads));
        }
        clock_.schedule(delay, [this, error, completion = std::move(completion)] {
            if (error) return completion(*error);
            std::vector<app::NetworkConfiguration> out = configurations;
            for (auto& configuration : out) {
                configuration.isEnabled = liveOverride.value_or(configuration.record.enabled);
                if (configuration.record.kind == Record::Kind::transparentProxy) {
                    configuration.connectionStatus = connectionStatus;
                }
            }
            completion(out);
        });
    }

    void save(const Record& record, app::ControlCompletion completion) override {
        saved.push_back(record);
        auto error = saveError;
        const auto kindDelay = saveDelays.find(record.kind);
        clock_.schedule(kindDelay == saveDelays.end() ? delay : kindDelay->second,
                        [this, record, error, completion = std::move(completion)] {
                            if (!error) put(record);
                            if (!error && unitFollowsRecord && record.kind == Record::Kind::transparentProxy &&
                                !record.enabled) {
                                connectionStatus = app::VpnConnectionStatus::disconnected;
                            }
                            completion(error);
                        });
    }

    void remove(const Record& record, app::ControlCompletion completion) override {
        removed.push_back(record);
        auto error = removeError;
        clock_.schedule(delay, [this, record, error, completion = std::move(completion)] {
            if (!error) {
                std::erase_if(configurations, [&](const app::NetworkConfiguration& c) { return c.record == record; });
            }
            completion(error);
        });
    }

    void startTunnel(app::ControlCompletion completion) override {
        ++tunnelStarts;
        // The unit as its start leaves it, where a test says.
        if (statusAfterStart && !startError) connectionStatus = *statusAfterStart;
        auto error = startError;
        clock_.schedule(delay, [error, completion = std::move(completion)] { completion(error); });
    }

    // Stores a record under its kind's file (replacing it), or appends one under `identifier`.
    void put(const Record& record, QString identifier = {}) {
        if (identifier.isEmpty()) identifier = QString::fromStdString(Record::fileName(record.kind));
        for (auto& configuration : configurations) {
            if (configuration.identifier == identifier) {
                configuration.record = record;
                return;
            }
        }
        configurations.push_back({identifier, record, record.enabled, app::VpnConnectionStatus::invalid});
    }
    std::optional<Record> stored(Record::Kind kind) const {
        for (const auto& configuration : configurations) {
            if (configuration.record.kind == kind) return configuration.record;
        }
        return std::nullopt;
    }

private:
    app::ManualClock& clock_;
};

class FakeExtensionBackend : public app::ExtensionBackend {
public:
    struct Outcome {
        std::optional<int64_t> result;  // finished with this result
        int64_t code = 0;               // else failed with this code
        QString description;
        std::optional<std::pair<QString, QString>> replacing;

        static Outcome finished(int64_t result) { return {result, 0, {}, std::nullopt}; }
        static Outcome failed(int64_t code, QString description) { return {std::nullopt, code, std::move(description), std::nullopt}; }
        static Outcome replaced(QString oldVersion, QString newVersion) {
            return {0, 0, {}, std::make_pair(std::move(oldVersion), std::move(newVersion))};
        }
    };
    struct Request {
        QString identifier;
        bool activation = true;
        app::Clock::TimePoint at;
    };

    explicit FakeExtensionBackend(app::ManualClock& clock) : clock_(clock) {}

    // Outcomes of the coming requests, in order; without one a request finishes with 0.
    std::deque<Outcome> outcomes;
    // The listing; none: it cannot be read.
    std::optional<QByteArray> listing = QByteArray();
    std::vector<Request> requests;
    int listings = 0;

    void submitActivation(const QString& identifier, Events events) override { submit(identifier, true, std::move(events)); }
    void submitDeactivation(const QString& identifier, Events events) override {
        submit(identifier, false, std::move(events));
    }
    void list(std::function<void(std::optional<QByteArray>)> completion) override {
        ++listings;
        clock_.schedule(app::Clock::Duration(0), [this, completion = std::move(completion)] { completion(listing); });
    }

private:
    void submit(const QString& identifier, bool activation, Events events) {
        requests.push_back({identifier, activation, clock_.now()});
        Outcome outcome{0, 0, {}, std::nullopt};
        if (!outcomes.empty()) {
            outcome = outcomes.front();
            outcomes.pop_front();
        }
        clock_.schedule(app::Clock::Duration(0), [outcome, events = std::move(events)] {
            if (events.needsApproval) events.needsApproval();
            if (outcome.replacing && events.replacing) events.replacing(outcome.replacing->first, outcome.replacing->second);
            if (outcome.result) {
                events.finished(*outcome.result);
            } else {
                events.failed(outcome.code, outcome.description);
            }
        });
    }

    app::ManualClock& clock_;
};

// A unit's state as the service manager reports it: each registration hears
// the current state at once (when there is one) and then every set().
class FakeUnitStatusSource : public app::ConnectionStatusSource {
public:
    explicit FakeUnitStatusSource(std::optional<app::VpnConnectionStatus> state = std::nullopt) : state_(state) {}

    std::unique_ptr<QObject> observe(Changed changed) override {
        auto registration = std::make_unique<QObject>();
        if (state_) changed(*state_);
        registrations_.push_back({registration.get(), std::move(changed)});
        return registration;
    }
    void set(app::VpnConnectionStatus state) {
        state_ = state;
        for (const auto& [alive, changed] : registrations_) {
            if (alive) changed(state);
        }
    }

private:
    std::optional<app::VpnConnectionStatus> state_;
    std::vector<std::pair<QPointer<QObject>, Changed>> registrations_;
};

}  // namespace ferrow::test
