#pragma once

#include <memory>

#include "app/core/shell/AppState.h"
#include "support/ControlWorld.h"

namespace ferrow::test {

// An AppState over a ControlWorld; the world is set up before the state is made.
struct AppStateHarness : ControlWorld {
    app::AppState::Options options() const {
        app::AppState::Options options;
        options.daemonExecutable = dir.path() / "FerrowDaemon";
        options.configPath = configPath();
        options.appVersion = app::AppVersion(QStringLiteral("2.1"), appBuild);
        return options;
    }
    app::AppState& make() {
        state = std::make_unique<app::AppState>(options(),
                                                app::AppState::Services{*extensions, *dns, *orchestrator, *daemon, wifi,
                                                                        blocklist, *prefs.preferences, clock,
                                                                        debugLog.get()},
                                                log.logger);
        return *state;
    }
    // Runs the initialisation to its end (the 2 s replacement pause included).
    void finishInitialisation() {
        settle();
        for (int step = 0; step < 100; ++step) {
            clock.advance(std::chrono::milliseconds(100));
            settle();
        }
    }

    std::optional<QString> appBuild = QStringLiteral("5");
    std::unique_ptr<app::AppState> state;
};

}  // namespace ferrow::test
