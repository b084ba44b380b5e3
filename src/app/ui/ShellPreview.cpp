/*
 * Sets up a shell model in a fixed, made-up state, with a signed-in account, a running extension
 * and a connection lost 3720 seconds (62 minutes) ago, and puts a window and a popover surface
 * over it. The state is complete before either surface is made. Callers then take the models by
 * context as properties and choose the window's page.
 */
#include "app/ui/ShellPreview.h"

#include "app/core/AuthState.h"
#include "app/core/BackendConnectionState.h"
#include "app/core/ConnectionStateModel.h"
#include "app/core/ManualClock.h"
#include "app/core/Preferences.h"
#include "app/core/ShellModel.h"
#include "app/core/SurfaceModel.h"
#include "app/core/UserAccount.h"
#include "shared/BlocklistCategory.h"

namespace ferrow::app {

// preferences_ is built from dir_ in the initialiser list, so dir_ must be declared before it.
ShellPreview::ShellPreview()
    : clock_(std::make_unique<ManualClock>()),
      preferences_(std::make_unique<Preferences>(dir_.path(), platform::Logger("quenmark.Tolvane2", "Preview"))) {
    shell_ = std::make_unique<ShellModel>(
        ShellModel::Inputs{AppEnvironment{}, preferences_.get(), *clock_, nullptr, {}, {}, {}});
    shell_->setExpertMode(true);
    shell_->setDeveloperMode(true);
    shell_->setFilteringEnabled(true);
    shell_->setExtensionStatus(ExtensionStatus::Kind::running);
    UserAccount account;
    account.email = QStringLiteral("jane.doe@example.com");
    account.emailVerified = true;
    shell_->setAuthState(AuthState::signedIn(account));
    // A lost connection and a completed tour: the indicator, the banner and the tips show.
    shell_->connection().setState(BackendConnectionState::offline(QDateTime::currentDateTimeUtc().addSecs(-3720)));
    preferences_->setBool(QStringLiteral("onboarding.hasCompletedFeatureTour"), true);
    // Called once per surface; both results refer to the same preferences and shell, so the two
    // surfaces share one state.
    auto services = [this] {
        return SurfaceModel::Services{*preferences_, *shell_, nullptr,
                                      [] { return shared::BlocklistCategory::defaultCategories(); }};
    };
    window_ = std::make_unique<SurfaceModel>(FerrowViewContext::window, services());
    popover_ = std::make_unique<SurfaceModel>(FerrowViewContext::popover, services());
    window_->appear();
    popover_->appear();
}

// The surfaces were given references to the shell, and the shell a pointer to the preferences and
// the clock, so they go in that order, whatever the order of the members.
ShellPreview::~ShellPreview() {
    popover_.reset();
    window_.reset();
    shell_.reset();
}

SurfaceModel& ShellPreview::surface(FerrowViewContext::Value context) const {
    return context == FerrowViewContext::window ? *window_ : *popover_;
}

// The values are plain pointers to objects this preview owns, so they must not be used after it is
// gone. Both contexts get the same shell; only the surface differs.
QVariantMap ShellPreview::properties(FerrowViewContext::Value context) const {
    return {{QStringLiteral("shell"), QVariant::fromValue<QObject*>(shell_.get())},
            {QStringLiteral("surface"), QVariant::fromValue<QObject*>(&surface(context))}};
}

// Changes the window surface alone; the popover keeps its own selection.
void ShellPreview::select(const QString& page) { window_->setSelectedTab(page); }

}  // namespace ferrow::app
