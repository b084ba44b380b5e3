/*
 * Builds a StartupCheckManager on the fakes of a ControlWorld and replaces its outside effects
 * with records. A test spawns an operation with run(), moves the clock with advance(), then looks
 * at the journal and the opened links.
 */
#pragma once

#include <memory>
#include <vector>

#include "app/core/foundation/TaskScope.h"
#include "app/core/shell/StartupCheckManager.h"
#include "support/ControlWorld.h"

namespace ferrow::test {

// A StartupCheckManager over a ControlWorld; switching protection on is recorded.
struct StartupHarness : ControlWorld {
    using Step = app::StartupCheckManager::OnboardingStep;
    using State = app::StartupCheckManager::StepState;

    StartupHarness() {
        app::StartupCheckManager::Services services{*extensions, *dns, *appProxy, *prefs.preferences, clock, {}, {}, {}};
        // The co_return makes this lambda a coroutine, so it yields a Task although it only writes
        // a journal entry.
        services.enableDNSProtection = [this]() -> app::Task<void> {
            journal.push_back("appState.enableDNSProtection");
            co_return;
        };
        services.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        services.helpPage = [] { return QUrl(QStringLiteral("https://ferrow.app/de/docs/linux/setup/network-extension")); };
        manager = std::make_unique<app::StartupCheckManager>(services, log.logger);
    }

    // Starts an operation; the clock drives it.
    void run(app::Task<void> task) { scope.spawn(std::move(task)); }
    void advance(std::chrono::milliseconds step) { clock.advance(step); }

    std::vector<QUrl> opened;
    std::unique_ptr<app::StartupCheckManager> manager;
    // Declared last, so it is destroyed before the manager and the ControlWorld its tasks may use.
    app::TaskScope scope;
};

}  // namespace ferrow::test
